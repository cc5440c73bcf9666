// Counting a large text on several threads, and counting a text that arrives in blocks, in
// bounded memory. Both cut the text into slices at places where the cut cannot change a piece,
// count each slice on its own with codificacao::contar_utf8_valido and add the counts.
//
// Where a text may be cut (corte_seguro): at position c when either
//   (a) the byte at c is a space (U+0020) and the character before it is not white space, or
//   (b) the byte before c is a line feed, the character before that is not white space, and the
//       character at c is neither white space nor '/', or
//   (c) one of the bytes before and at c is an ASCII letter and the other an ASCII digit.
// No alternative of any of the three split patterns matches a non-space character followed by
// white space, nor a line feed followed by anything but white space or '/' (o200k's punctuation
// runs may end in [\r\n/]*), so c is a piece boundary whatever comes before or after. The pieces
// after c are the same in the text from c on, since a piece is found by looking forward only.
// The pieces before c are the same in the text cut at c: the scan of each one stops at the
// character at c exactly as it stops at the end of the text (a space or a line ends a letter,
// number or punctuation run and starts no contraction; a line feed alone before a non-space is one
// piece both ways). A run of white space is never cut: its split depends on what follows it.
// For (c): no piece of any pattern holds both a letter and a digit (letters go with an optional
// non-letter, non-digit character before them and a contraction after, digits only with digits
// and, in r50k, a space before), so c is a boundary; the letter run before it ends there as it
// ends at the end of a text, and a run of digits is grouped in threes from its start, not its end.
// So base64, hexadecimal and minified data, which have no spaces, can be cut too.
// A stretch with no such place (a long run of spaces, CJK text with no line breaks) is not cut.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "encoder/codificacao.h"
#include "memoria/bloco_grande.h"

namespace vindrel {

// The threads' memories kept from one count to the next of a text that arrives in parts: each
// thread of a count takes one, and at the next count they are handed out again, with what they
// learnt of the words and pairs and without what pointed into the previous part.
class memorias_contagem {
public:
    memoria_contagem& pegar(std::size_t tamanho_texto);  // by one thread at a time
    void devolver_todas() noexcept;                      // between counts

private:
    std::vector<std::unique_ptr<memoria_contagem>> memorias_;
    std::size_t em_uso_ = 0;
};

// How a helper thread starts away from the processor of the thread that makes it. A new thread is
// put on its maker's processor, and there it waits behind its maker, which is busy reading or
// counting, until the system's next tick (4 ms on Linux at 250 Hz) lets it run, even when another
// processor is idle (so it is on virtual machines whose processors share no cache, as the system
// sees them): the helper of a count of ten milliseconds missed a fifth of it. So the maker takes
// the new thread off its own processor as soon as it exists, which has the system run it on an idle
// one at once; the helper, first thing, gets every processor back, so that it may later run
// anywhere.
class partida_ajudante {
public:
    // In the maker, before the thread is made: notes its processor and those it may run on.
    partida_ajudante() noexcept;
    // In the maker, once the thread exists.
    void afastar(std::jthread& linha) noexcept;
    // In the helper, first thing: waits for afastar() and then frees it to run on any processor.
    void chegar() noexcept;

private:
    std::atomic<bool> afastada_ = false;
    bool restrita_ = false;  // afastar() took the maker's processor from it
    int cpu_ = -1;
    alignas(8) unsigned char permitidos_[128];  // the maker's processors (Linux: a cpu_set_t)
};

// A helper thread that runs tarefa, started away from the processor of the thread that starts it.
// Throws std::system_error when no thread can be had.
template <class Tarefa>
std::jthread iniciar_ajudante(Tarefa&& tarefa) {
    auto partida = std::make_shared<partida_ajudante>();
    std::jthread linha([partida, tarefa = std::forward<Tarefa>(tarefa)]() mutable {
        partida->chegar();
        tarefa();
    });
    partida->afastar(linha);
    return linha;
}

// Runs parte(t) for t = 1 .. partes - 1, each on a helper thread of its own (iniciar_ajudante; in
// the calling thread when no thread can be had), and primeira() in the calling thread meanwhile;
// returns when all have finished. parte must not throw; what primeira throws passes on once the
// helpers have finished.
template <class Parte, class Primeira>
void executar_em_partes(unsigned partes, const Parte& parte, Primeira&& primeira) {
    std::vector<std::jthread> ajudantes;
    ajudantes.reserve(partes > 1 ? partes - 1 : 0);
    for (unsigned t = 1; t < partes; ++t) {
        try {
            ajudantes.push_back(iniciar_ajudante([&parte, t] { parte(t); }));
        } catch (const std::system_error&) {
            parte(t);  // no thread to be had: done here
        }
    }
    primeira();
}  // the helpers are joined here

// Helper threads kept from one count to the next of a text that arrives in parts, so that a count
// of a few milliseconds does not pay for starting threads. Each starts away from its maker's
// processor (iniciar_ajudante) and is then woken where it last ran. The caller makes two of them
// and the second makes the others, while the caller reads the text: on a virtual machine making a
// thread takes 30-90 microseconds, and 14 of them, made by the caller, held back a count of half
// a megabyte by more than half a millisecond. A round waits until those it asks for are made.
class equipe_contagem {
public:
    // Fewer helpers when the system gives no more. The first runs `preparo` (which must not
    // throw) as it starts, before its first round: work that makes the counts faster, done while
    // the caller gets the text ready.
    explicit equipe_contagem(unsigned ajudantes, std::function<void()> preparo = {});
    ~equipe_contagem();
    equipe_contagem(const equipe_contagem&) = delete;
    equipe_contagem& operator=(const equipe_contagem&) = delete;

    // Runs tarefa (which must not throw) on up to `ajudantes` of the helpers and in the calling
    // thread, and returns when every one has finished. With `ultima` (no round follows soon, if
    // any), the helpers sleep as soon as they have finished it, instead of waiting awake for the
    // next one.
    void executar(unsigned ajudantes, const std::function<void()>& tarefa, bool ultima = false);

    // From within a round's task: offers parte(t), t = 1 .. partes - 1, to the helpers that have
    // nothing to do (their share of the round is done) and runs primeira() in the calling thread
    // meanwhile; returns when primeira() and every part that a helper took have finished. A part
    // that no helper took is not run, unless `todas`: then the calling thread runs it after
    // primeira(). Without `todas` the parts must share out work that the caller does too (slices
    // taken from a common counter). parte must not throw; what primeira throws passes on once the
    // parts taken have finished (and then, with `todas`, the others are not run). While another
    // thread's offer is open, the parts run on threads of their own instead (executar_em_partes),
    // every one of them.
    //
    // A long piece (random letters, ideographs) is counted so on the team's helpers, which its
    // slice left with nothing to do, instead of on threads made for it: making them cost its
    // thread 30-90 microseconds each, one after the other, on a virtual machine.
    void ajudar(unsigned partes, const std::function<void(unsigned)>& parte,
                const std::function<void()>& primeira, bool todas = false);

private:
    void servir();
    void fazer_as_outras() noexcept;
    void contar_feita() noexcept;
    bool ha_oferta() const noexcept { return oferta_ && oferta_proxima_ < oferta_partes_; }

    std::mutex trava_;
    std::condition_variable acordar_, terminaram_, feitas_, oferta_terminada_;
    // The open offer of ajudar (under trava_): its parts, the next one to take, how many are
    // running; oferta_aberta_ is also read without the lock, by helpers waiting awake.
    const std::function<void(unsigned)>* oferta_ = nullptr;
    unsigned oferta_proxima_ = 0, oferta_partes_ = 0, oferta_ativas_ = 0;
    std::atomic<bool> oferta_aberta_ = false;
    const std::function<void()>* tarefa_ = nullptr;
    // Changed under trava_; the three atomics are also read without it, by threads that wait
    // for them awake for a while before they sleep.
    std::atomic<std::uint64_t> rodada_ = 0;  // one per call of executar
    unsigned pedidos_ = 0;                   // helpers still to take this round's task
    bool ultima_ = false;                    // this round is the last
    unsigned criadas_ = 0;                   // helpers made so far
    bool todas_feitas_ = false;              // no more will be made
    std::atomic<unsigned> ativos_ = 0;       // helpers of this round not yet finished
    std::atomic<bool> parar_ = false;
    std::function<void()> preparo_;
    std::vector<std::jthread> linhas_;  // last: joined before the rest goes
};

// parte(t), t = 1 .. partes - 1, and primeira(), as equipe->ajudar runs them (see `todas` there);
// with no team, each part on a thread of its own (executar_em_partes), every one of them.
void repartir(equipe_contagem* equipe, unsigned partes, const std::function<void(unsigned)>& parte,
              const std::function<void()>& primeira, bool todas = false);

// Whether texto may be cut before byte posicao (0 < posicao < texto.size()), as described above.
// The two sides then count, together, exactly what the whole text counts. Never reads outside
// texto, whatever its bytes.
bool corte_seguro(std::string_view texto, std::size_t posicao) noexcept;

// First place at or after `desde` where texto may be cut, or texto.size() when there is none.
std::size_t encontrar_corte(std::string_view texto, std::size_t desde) noexcept;

// Last place in [desde, ate] where texto may be cut, or 0 when there is none.
std::size_t encontrar_ultimo_corte(std::string_view texto, std::size_t desde,
                                   std::size_t ate) noexcept;

// Texts this long or longer are counted in parallel by codificacao::contar(); a paragraph is far
// below it, so it never pays for a thread.
inline constexpr std::size_t limiar_contagem_paralela = std::size_t{1} << 20;

// Slice size for counting `bytes` bytes on `linhas` threads: about eight slices per thread, so
// that the threads finish close together, and between 128 KiB and 4 MiB. Each thread keeps its
// piece cache from one slice to the next (memoria_contagem), so small slices cost little more
// work than the text in one piece. On 15 cores, a megabyte of base64 counted 1.19 times as fast
// with the lower bound at 128 KiB as at 256 KiB, and 1.3 MB of Portuguese 1.11 times, English
// prose and C code level (measured, whole process).
std::size_t tamanho_fatia_para(std::size_t bytes, unsigned linhas) noexcept;

// Slice size of the count in blocks.
inline constexpr std::size_t tamanho_fatia_padrao = std::size_t{1} << 20;

// Hardware threads of the machine (at least 1).
unsigned linhas_disponiveis() noexcept;

// Number of tokens of texto_valido (valid UTF-8, not checked), cut into slices of about
// tamanho_fatia bytes (>= 1; each slice ends at the first place after that size where the text
// may be cut; towards the end of the text they get smaller, down to 16 KiB, so that the threads
// finish together), counted on `linhas` threads (0 or 1: in the calling thread; never more threads
// than slices). Always exactly codificacao::contar_utf8_valido(texto_valido). An exception
// thrown while counting a slice (std::bad_alloc) stops the other threads and reaches the caller.
std::size_t contar_em_fatias(const codificacao& c, std::string_view texto_valido,
                             std::size_t tamanho_fatia, unsigned linhas);

// The same for a text not yet checked: each slice is checked as it is counted (a place where the
// text may be cut is always between two UTF-8 sequences), and the first invalid byte of the whole
// text is reported as erro_utf8, its position counted from the start of texto plus `base`.
std::size_t contar_em_fatias_verificando(const codificacao& c, std::string_view texto,
                                         std::size_t tamanho_fatia, unsigned linhas,
                                         std::size_t base = 0);

// Counts a text that arrives in blocks cut anywhere (even inside a UTF-8 character); the text is
// the concatenation of the blocks. Keeps only the text since the last place where it was cut:
// once eight slices per thread are pending, everything up to the last place where the text may be
// cut is counted (in parallel) and dropped. A block of a slice or more is counted where it is the
// same way, and only its text after that place is kept; text pending before it is first joined to
// the block's head, up to the block's first place where it may be cut, and counted. So a text that
// arrives in large blocks is never copied but for a few bytes at each seam. What it keeps is at
// most about eight slices per thread (at most 64 MiB on machines with many threads) plus the last
// block, whatever the length of the whole text, unless the text goes that long without a place
// where it may be cut. The threads of its counts are made once and kept (equipe_contagem).
class contador_fluxo {
public:
    // What the blocks are: any bytes, checked as they are counted; or a text its caller has
    // already checked to be valid UTF-8 (the blocks joined; a block may still end inside a
    // character), as the file reader's is, which is not checked again.
    enum class entrada { bytes, utf8_valido };

    // tamanho_fatia and linhas (0: every hardware thread) are there for tests, which make them
    // tiny so that every text gets cut.
    explicit contador_fluxo(const codificacao& c, std::size_t tamanho_fatia = tamanho_fatia_padrao,
                            unsigned linhas = 0, entrada tipo = entrada::bytes);

    // Says that about `bytes` bytes are coming (a file's size). A text long enough to be counted
    // on several threads gets them now, while its first block is being read, so that they are
    // started and on processors of their own when the first count begins.
    void esperar_texto(std::size_t bytes);

    // Adds the next block. May count what is pending, and then throws erro_utf8 (its position
    // counted from the start of the whole text) if that part is not valid UTF-8. `ultimo` says
    // that no block follows it before concluir(): with nothing pending, the block is then counted
    // where it is, whatever its size, instead of being copied to wait for more.
    void acrescentar(std::string_view bloco, bool ultimo = false);

    // The count of the whole text, exactly codificacao::contar() of the concatenation; throws
    // erro_utf8 when it is not valid UTF-8 (also for a text that ends inside a character). After
    // a count the counter starts over, empty; after an exception it is not to be used again.
    std::size_t concluir();

private:
    // Slice size for counting `bytes` bytes now: smaller for a short text, so that it still keeps
    // every thread busy.
    std::size_t fatia_final(std::size_t bytes) const noexcept;
    // Moves the pending text to a new buffer of `tamanho` bytes (at least pendentes_).
    void mover_pendente(std::size_t tamanho);
    void preparar_equipe();
    void contar_pendente(bool ate_o_fim);
    // Joins the head of a large block to the pending text and, when the head has a place where
    // the text may be cut, counts the joined text up to it, leaving nothing pending. Returns how
    // many bytes of the block it took.
    std::size_t juntar_cabeca(std::string_view bloco);
    // Counts texto, the text from contados_ on, up to its last place where it may be cut (to its
    // end when ate_o_fim); returns how many bytes that is. With `ultima`, no count follows.
    std::size_t contar_ate_corte(std::string_view texto, bool ate_o_fim, bool ultima);

    const codificacao& codificacao_;
    std::size_t tamanho_fatia_;
    unsigned linhas_;
    bool verificar_;               // the UTF-8 of what is counted
    std::size_t limite_pendente_;  // count once this much is pending
    bloco_grande pendente_;        // the text since the last cut: pendentes_ bytes
    std::size_t pendentes_ = 0;
    std::size_t contados_ = 0;  // bytes before pendente_
    std::size_t total_ = 0;     // tokens before pendente_
    std::size_t buscado_ = 0;   // no place in pendente_ before this one may be cut
    memorias_contagem memorias_;
    std::unique_ptr<equipe_contagem> equipe_;  // made for the first count on several threads
};

}  // namespace vindrel
