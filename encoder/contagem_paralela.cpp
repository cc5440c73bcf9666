#include "encoder/contagem_paralela.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encoder/codificacao.h"
#include "unicode/utf8.h"

namespace vindrel {

namespace {

using byte = unsigned char;

// Whether the character that starts at p (n bytes available) is white space (Unicode
// White_Space, the \s of the split patterns): U+0009..000D, 0020, 0085, 00A0, 1680, 2000..200A,
// 2028, 2029, 202F, 205F, 3000. Bytes that are not a whole character are not white space.
bool branco_em(const byte* p, std::size_t n) noexcept {
    const byte b0 = p[0];
    if (b0 < 0x80) return b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D);
    if (b0 == 0xC2) return n >= 2 && (p[1] == 0x85 || p[1] == 0xA0);
    if (n < 3) return false;
    switch (b0) {
        case 0xE1:
            return p[1] == 0x9A && p[2] == 0x80;
        case 0xE2:
            if (p[1] == 0x80) return p[2] <= 0x8A || p[2] == 0xA8 || p[2] == 0xA9 || p[2] == 0xAF;
            return p[1] == 0x81 && p[2] == 0x9F;
        case 0xE3:
            return p[1] == 0x80 && p[2] == 0x80;
        default:
            return false;
    }
}

// Whether the character that ends right before fim (at least one byte after inicio) is white
// space. A white-space character is at most three bytes long; when the bytes before fim are not
// one whole character the answer is "no", which is harmless: such a text is not valid UTF-8 and
// its count is never used.
bool branco_antes(const byte* inicio, const byte* fim) noexcept {
    const byte* s = fim - 1;
    while (s > inicio && fim - s < 3 && (*s & 0xC0) == 0x80) --s;
    const std::size_t n = static_cast<std::size_t>(fim - s);
    const std::size_t esperado = *s < 0x80 ? 1 : *s < 0xE0 ? 2 : 3;
    return n == esperado && branco_em(s, n);
}

bool letra_ascii(byte b) noexcept {
    return (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
}

bool digito_ascii(byte b) noexcept {
    return b >= '0' && b <= '9';
}

// Rule (c): an ASCII letter and an ASCII digit side by side, in either order.
bool letra_e_digito(byte antes, byte depois) noexcept {
    return (letra_ascii(antes) && digito_ascii(depois)) ||
           (digito_ascii(antes) && letra_ascii(depois));
}

#if defined(__SSE2__)
// The places among c .. c + 15 of the text at p (bit k for c + k) that may be cut, as far as the
// bytes there and just before tell: every place where the text may be cut has a space after a
// byte that is not a space (a), a line feed before it (b) or an ASCII digit on one side (c).
// Reads p[c - 1 .. c + 15]. The mask is empty in long stretches with no place to cut (runs of
// spaces or of punctuation, CJK text), which are then passed over 16 bytes at a time.
inline unsigned candidatos_a_corte(const char* p, std::size_t c) noexcept {
    const __m128i aqui = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + c));
    const __m128i antes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + c - 1));
    const __m128i espaco = _mm_set1_epi8(' ');
    // A byte is a digit when, moved down by '0' + 128, it is among the ten lowest signed bytes.
    auto digito = [](__m128i x) {
        return _mm_cmplt_epi8(_mm_sub_epi8(x, _mm_set1_epi8(static_cast<char>('0' + 128))),
                              _mm_set1_epi8(-128 + 10));
    };
    const __m128i talvez = _mm_or_si128(
        _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(antes, espaco), _mm_cmpeq_epi8(aqui, espaco)),
                     _mm_cmpeq_epi8(antes, _mm_set1_epi8('\n'))),
        _mm_or_si128(digito(aqui), digito(antes)));
    return static_cast<unsigned>(_mm_movemask_epi8(talvez));
}
#endif

// The smallest slice handed out near the end of a count (unless asked for smaller ones): finding
// its end and taking it under the lock must stay far cheaper than counting it.
constexpr std::size_t menor_fatia_final = std::size_t{16} << 10;

// One count shared by the threads. Slices are handed out in order under a lock (finding the end
// of a slice is a short forward scan), so the slice that failed first in the text is known: every
// slice before it was handed out earlier and is finished before the threads are joined.
class contagem_compartilhada {
public:
    contagem_compartilhada(const codificacao& c, std::string_view texto, std::size_t tamanho_fatia,
                           unsigned linhas, bool verificar, std::size_t base,
                           memorias_contagem* memorias, equipe_contagem* equipe)
        : codificacao_(c),
          texto_(texto),
          tamanho_fatia_(std::max<std::size_t>(tamanho_fatia, 1)),
          linhas_(std::max(linhas, 1u)),
          verificar_(verificar),
          base_(base),
          memorias_(memorias),
          equipe_(equipe) {}

    // Counts slices until none is left or one has failed. Never throws.
    void trabalhar() noexcept {
        std::size_t soma = 0;
        std::size_t inicio, fim;
        // One memory for every slice this thread counts: what one slice teaches serves the next.
        std::unique_ptr<memoria_contagem> propria;
        memoria_contagem* memoria = nullptr;
        while (pegar_fatia(inicio, fim)) {
            try {
                const std::string_view fatia = texto_.substr(inicio, fim - inicio);
                if (verificar_) {
                    const std::size_t invalido = encontrar_utf8_invalido(fatia);
                    if (invalido != fatia.size()) throw erro_utf8(base_ + inicio + invalido);
                }
                if (!memoria) memoria = pegar_memoria(propria);
                soma += codificacao_.contar_utf8_valido(fatia, *memoria);
            } catch (...) {
                falhar(inicio, std::current_exception());
                break;
            }
        }
        std::lock_guard trava(trava_);
        total_ += soma;
    }

    // After every thread has finished.
    std::size_t resultado() const {
        if (erro_) std::rethrow_exception(erro_);
        return total_;
    }

private:
    // A memory of the caller's, when it keeps them from one count to the next, else a new one.
    memoria_contagem* pegar_memoria(std::unique_ptr<memoria_contagem>& propria) {
        memoria_contagem* m;
        if (memorias_) {
            std::lock_guard trava(trava_);
            m = &memorias_->pegar(texto_.size());
        } else {
            propria = std::make_unique<memoria_contagem>(texto_.size());
            m = propria.get();
        }
        m->usar_equipe(equipe_);
        return m;
    }

    bool pegar_fatia(std::size_t& inicio, std::size_t& fim) noexcept {
        std::lock_guard trava(trava_);
        if (proximo_ >= texto_.size() || falhou_) return false;
        inicio = proximo_;
        // Slices shrink towards the end of the text, down to menor_fatia_final, so that the
        // threads finish close together: with whole slices to the end, one thread could still be
        // on its last one while the others had nothing left.
        const std::size_t resta = texto_.size() - inicio;
        const std::size_t fatia =
            std::min(tamanho_fatia_, std::max(resta / (2 * linhas_), menor_fatia_final));
        fim = encontrar_corte(texto_, inicio + std::min(fatia, resta));
        proximo_ = fim;
        return true;
    }

    void falhar(std::size_t inicio, std::exception_ptr erro) noexcept {
        std::lock_guard trava(trava_);
        falhou_ = true;  // slices after this one cannot matter
        if (inicio < inicio_erro_) {
            inicio_erro_ = inicio;
            erro_ = std::move(erro);
        }
    }

    const codificacao& codificacao_;
    const std::string_view texto_;
    const std::size_t tamanho_fatia_;
    const std::size_t linhas_;
    const bool verificar_;
    const std::size_t base_;
    memorias_contagem* const memorias_;
    equipe_contagem* const equipe_;  // the team whose round this is, if any

    std::mutex trava_;
    std::size_t proximo_ = 0;  // where the next slice starts
    bool falhou_ = false;
    std::size_t inicio_erro_ = std::numeric_limits<std::size_t>::max();
    std::exception_ptr erro_;  // of the failed slice that starts first
    std::size_t total_ = 0;
};

std::size_t contar_fatias(const codificacao& c, std::string_view texto, std::size_t tamanho_fatia,
                          unsigned linhas, bool verificar, std::size_t base,
                          memorias_contagem* memorias = nullptr, equipe_contagem* equipe = nullptr,
                          bool ultima = false) {
    if (memorias) memorias->devolver_todas();
    // With no team, the text is counted over the rank table's copy in large pages, if it is long
    // enough for that. A team's first helper brought the table into memory where it is while the
    // text was read (contador_fluxo::preparar_equipe): making the copy there instead took it as
    // long, and the other thread then either waited for the copy or counted on the table cold;
    // a 1.3 MB file counted 1.07-1.1 times slower on two cores either way (measured).
    const codificacao para_o_texto = equipe ? c : c.para_texto_de(texto.size());
    contagem_compartilhada contagem(para_o_texto, texto, tamanho_fatia, linhas, verificar, base,
                                    memorias, equipe);
    // No more threads than slices: a text of one slice starts none.
    const std::size_t fatias = texto.size() / std::max<std::size_t>(tamanho_fatia, 1) + 1;
    const std::size_t ajudantes_desejados = std::min<std::size_t>(linhas, fatias) - (linhas > 0);
    if (equipe && ajudantes_desejados > 0) {
        equipe->executar(
            static_cast<unsigned>(ajudantes_desejados),
            [&contagem]() noexcept { contagem.trabalhar(); }, ultima);
    } else {
        std::vector<std::jthread> ajudantes;
        ajudantes.reserve(ajudantes_desejados);
        for (std::size_t i = 0; i < ajudantes_desejados; ++i) {
            try {
                ajudantes.push_back(iniciar_ajudante([&contagem] { contagem.trabalhar(); }));
            } catch (...) {
                break;  // no more threads to be had: those running share the work
            }
        }
        contagem.trabalhar();
    }  // the helpers are joined here
    return contagem.resultado();
}

}  // namespace

partida_ajudante::partida_ajudante() noexcept {
#if defined(__linux__)
    static_assert(sizeof(cpu_set_t) <= sizeof permitidos_);
    cpu_ = sched_getcpu();
    cpu_set_t& permitidos = *reinterpret_cast<cpu_set_t*>(permitidos_);
    if (cpu_ >= 0 && sched_getaffinity(0, sizeof permitidos, &permitidos) != 0) cpu_ = -1;
#endif
}

void partida_ajudante::afastar([[maybe_unused]] std::jthread& linha) noexcept {
#if defined(__linux__)
    const cpu_set_t& permitidos = *reinterpret_cast<const cpu_set_t*>(permitidos_);
    if (cpu_ >= 0 && CPU_ISSET(cpu_, &permitidos) && CPU_COUNT(&permitidos) >= 2) {
        cpu_set_t outros = permitidos;
        CPU_CLR(cpu_, &outros);
        restrita_ = pthread_setaffinity_np(linha.native_handle(), sizeof outros, &outros) == 0;
    }
#endif
    afastada_.store(true, std::memory_order_release);
}

void partida_ajudante::chegar() noexcept {
    // The maker calls afastar() right after making the thread: a few microseconds at most.
    while (!afastada_.load(std::memory_order_acquire)) std::this_thread::yield();
#if defined(__linux__)
    if (restrita_)
        sched_setaffinity(0, sizeof(cpu_set_t), reinterpret_cast<const cpu_set_t*>(permitidos_));
#endif
}

equipe_contagem::equipe_contagem(unsigned ajudantes, std::function<void()> preparo)
    : preparo_(std::move(preparo)), linhas_(ajudantes) {
    // The caller makes two helpers: the first prepares, the second makes the others.
    unsigned feitas = 0;
    for (unsigned i = 0; i < std::min(ajudantes, 2u); ++i) {
        try {
            linhas_[i] = iniciar_ajudante([this, i] {
                if (i == 0 && preparo_) preparo_();
                if (i == 1) fazer_as_outras();
                servir();
            });
        } catch (const std::system_error&) {
            break;  // no more threads to be had: those running share the work
        }
        ++feitas;
        contar_feita();
    }
    if (feitas < 2) {  // no one makes the others
        {
            std::lock_guard trava(trava_);
            todas_feitas_ = true;
        }
        feitas_.notify_all();
    }
}

void equipe_contagem::contar_feita() noexcept {
    {
        std::lock_guard trava(trava_);
        ++criadas_;
    }
    feitas_.notify_all();
}

void equipe_contagem::fazer_as_outras() noexcept {
    for (std::size_t i = 2; i < linhas_.size(); ++i) {
        try {
            linhas_[i] = iniciar_ajudante([this] { servir(); });
        } catch (...) {
            break;  // no more threads to be had: those running share the work
        }
        contar_feita();
    }
    {
        std::lock_guard trava(trava_);
        todas_feitas_ = true;
    }
    feitas_.notify_all();
}

equipe_contagem::~equipe_contagem() {
    {
        // linhas_ is written by the helper that makes the others until it has made them.
        std::unique_lock trava(trava_);
        feitas_.wait(trava, [this] { return todas_feitas_; });
        parar_ = true;
    }
    acordar_.notify_all();
}  // the helpers are joined here

namespace {

// How long a thread of a team waits for its next round (or the caller for the helpers to finish)
// before it sleeps. A virtual processor left idle may take milliseconds to run a thread woken on
// it; the wait between two rounds of a count is usually shorter than that (the next block's read).
constexpr auto espera_ativa = std::chrono::milliseconds(3);

// Yields between checks rather than only spinning: the system may put the thread waited for on
// this thread's processor, and a thread that spun there would hold it back for a whole time slice.
template <class Pronto>
void esperar_ativamente(Pronto&& pronto) noexcept {
    const auto limite = std::chrono::steady_clock::now() + espera_ativa;
    for (unsigned i = 1; !pronto(); ++i) {
        std::this_thread::yield();
        if (i % 16 == 0 && std::chrono::steady_clock::now() >= limite) return;
    }
}

}  // namespace

void equipe_contagem::executar(unsigned ajudantes, const std::function<void()>& tarefa,
                               bool ultima) {
    {
        // A round waits for the helpers it asks for that are still being made (the caller has
        // read the text meanwhile): every round has all it asks for that can be had.
        std::unique_lock trava(trava_);
        feitas_.wait(trava, [&] { return todas_feitas_ || criadas_ >= ajudantes; });
        tarefa_ = &tarefa;
        ultima_ = ultima;
        pedidos_ = std::min(ajudantes, criadas_);
        ativos_.store(pedidos_, std::memory_order_relaxed);
        rodada_.store(rodada_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    acordar_.notify_all();
    tarefa();
    esperar_ativamente([this] { return ativos_.load(std::memory_order_acquire) == 0; });
    std::unique_lock trava(trava_);
    terminaram_.wait(trava, [this] { return ativos_.load(std::memory_order_relaxed) == 0; });
}

void equipe_contagem::servir() {
    std::uint64_t vista = 0;  // the last round this thread took part in
    bool ultima = false;      // that round was said to be the last
    std::unique_lock trava(trava_);
    for (;;) {
        trava.unlock();
        // After the last round no other comes soon: a helper that waited awake there would keep
        // a processor from the threads that the count still running may start for a long piece.
        if (!ultima)
            esperar_ativamente([&] {
                return parar_.load(std::memory_order_acquire) ||
                       rodada_.load(std::memory_order_acquire) != vista ||
                       oferta_aberta_.load(std::memory_order_acquire);
            });
        trava.lock();
        acordar_.wait(trava,
                      [&] { return parar_ || (rodada_ != vista && pedidos_ > 0) || ha_oferta(); });
        if (parar_) return;
        if (ha_oferta()) {
            // A part of a long piece that a thread of the round is counting; then back to
            // waiting as before.
            const unsigned t = oferta_proxima_++;
            const std::function<void(unsigned)>* parte = oferta_;
            ++oferta_ativas_;
            trava.unlock();
            (*parte)(t);
            trava.lock();
            if (--oferta_ativas_ == 0) oferta_terminada_.notify_all();
            continue;
        }
        vista = rodada_;
        --pedidos_;
        const std::function<void()>* tarefa = tarefa_;
        ultima = ultima_;
        trava.unlock();
        (*tarefa)();
        trava.lock();
        if (ativos_.fetch_sub(1, std::memory_order_acq_rel) == 1) terminaram_.notify_one();
    }
}

void equipe_contagem::ajudar(unsigned partes, const std::function<void(unsigned)>& parte,
                             const std::function<void()>& primeira, bool todas) {
    {
        std::unique_lock trava(trava_);
        if (oferta_) {
            trava.unlock();
            executar_em_partes(partes, parte, primeira);
            return;
        }
        oferta_ = &parte;
        oferta_proxima_ = 1;
        oferta_partes_ = partes;
        oferta_aberta_.store(true, std::memory_order_release);
    }
    acordar_.notify_all();
    unsigned nao_tomada = partes;  // the first part no helper took
    {
        // Closed when primeira() returns or throws: no part is taken after that, and those taken
        // are waited for (they use what the caller's frame holds).
        struct fechar {
            equipe_contagem& e;
            unsigned& nao_tomada;
            ~fechar() {
                std::unique_lock trava(e.trava_);
                nao_tomada = e.oferta_proxima_;
                e.oferta_partes_ = 0;
                e.oferta_aberta_.store(false, std::memory_order_relaxed);
                e.oferta_terminada_.wait(trava, [this] { return e.oferta_ativas_ == 0; });
                e.oferta_ = nullptr;
            }
        } fecha{*this, nao_tomada};
        primeira();
    }
    if (todas)
        for (unsigned t = nao_tomada; t < partes; ++t) parte(t);
}

void repartir(equipe_contagem* equipe, unsigned partes, const std::function<void(unsigned)>& parte,
              const std::function<void()>& primeira, bool todas) {
    if (equipe)
        equipe->ajudar(partes, parte, primeira, todas);
    else
        executar_em_partes(partes, parte, primeira);
}

memoria_contagem& memorias_contagem::pegar(std::size_t tamanho_texto) {
    if (em_uso_ == memorias_.size())
        memorias_.push_back(std::make_unique<memoria_contagem>(tamanho_texto));
    else if (!memorias_[em_uso_]->serve_para(tamanho_texto))
        // Made for a smaller text (an earlier file): tables that size would slow this one down.
        memorias_[em_uso_] = std::make_unique<memoria_contagem>(tamanho_texto);
    return *memorias_[em_uso_++];
}

void memorias_contagem::devolver_todas() noexcept {
    for (std::size_t i = 0; i < em_uso_; ++i) memorias_[i]->esquecer_texto();
    em_uso_ = 0;
}

bool corte_seguro(std::string_view texto, std::size_t posicao) noexcept {
    if (posicao == 0 || posicao >= texto.size()) return false;
    const byte* const inicio = reinterpret_cast<const byte*>(texto.data());
    const byte* const p = inicio + posicao;
    if (letra_e_digito(p[-1], *p)) return true;
    if (*p == ' ') return !branco_antes(inicio, p);
    return p[-1] == '\n' && posicao >= 2 && !branco_antes(inicio, p - 1) && *p != '/' &&
           !branco_em(p, texto.size() - posicao);
}

std::size_t encontrar_corte(std::string_view texto, std::size_t desde) noexcept {
    const std::size_t n = texto.size();
    const char* const p = texto.data();
    for (std::size_t c = std::max<std::size_t>(desde, 1); c < n; ++c) {
#if defined(__SSE2__)
        if (c + 16 <= n) {
            const unsigned m = candidatos_a_corte(p, c);
            if (m == 0) {
                c += 15;  // and one more by the loop
                continue;
            }
            c += static_cast<std::size_t>(std::countr_zero(m));
        }
#endif
        if ((p[c] == ' ' || p[c - 1] == '\n' ||
             letra_e_digito(static_cast<byte>(p[c - 1]), static_cast<byte>(p[c]))) &&
            corte_seguro(texto, c))
            return c;
    }
    return n;
}

std::size_t encontrar_ultimo_corte(std::string_view texto, std::size_t desde,
                                   std::size_t ate) noexcept {
    // A place to cut lies in [1, texto.size() - 1].
    if (texto.size() < 2) return 0;
    desde = std::max<std::size_t>(desde, 1);
    std::size_t c = std::min(ate, texto.size() - 1);
    while (c >= desde) {
#if defined(__SSE2__)
        if (c >= desde + 15) {
            // The 16 places that end at c (the first is at least 1, so the byte before it is
            // there to read).
            const unsigned m = candidatos_a_corte(texto.data(), c - 15);
            if (m == 0) {
                c -= 16;
                continue;
            }
            c = c - 15 + static_cast<std::size_t>(31 - std::countl_zero(m));
        }
#endif
        if (corte_seguro(texto, c)) return c;
        --c;
    }
    return 0;
}

std::size_t tamanho_fatia_para(std::size_t bytes, unsigned linhas) noexcept {
    constexpr std::size_t menor = std::size_t{128} << 10, maior = std::size_t{4} << 20;
    return std::clamp(bytes / (std::size_t{8} * std::max(linhas, 1u)), menor, maior);
}

unsigned linhas_disponiveis() noexcept {
#if defined(__linux__)
    // The processors this process may run on (taskset, a container's cpuset), not all the
    // machine has: threads beyond them would only take turns.
    cpu_set_t permitidos;
    if (sched_getaffinity(0, sizeof permitidos, &permitidos) == 0)
        return static_cast<unsigned>(std::max(CPU_COUNT(&permitidos), 1));
#endif
    return std::max(std::thread::hardware_concurrency(), 1u);
}

std::size_t contar_em_fatias(const codificacao& c, std::string_view texto_valido,
                             std::size_t tamanho_fatia, unsigned linhas) {
    return contar_fatias(c, texto_valido, tamanho_fatia, linhas, false, 0);
}

std::size_t contar_em_fatias_verificando(const codificacao& c, std::string_view texto,
                                         std::size_t tamanho_fatia, unsigned linhas,
                                         std::size_t base) {
    return contar_fatias(c, texto, tamanho_fatia, linhas, true, base);
}

namespace {

// A character is at most this long: a place this far from the end of what has arrived is
// judged on whole characters, so later blocks cannot change the answer.
constexpr std::size_t maior_caractere = 4;

// Ceiling on what the counter keeps, whatever the number of threads, unless the slices are
// already smaller than menor_fatia_fluxo.
constexpr std::size_t maximo_pendente = std::size_t{64} << 20;
constexpr std::size_t menor_fatia_fluxo = std::size_t{64} << 10;
constexpr unsigned fatias_por_linha = 8;  // per count, so that threads finish close together

// How much of a large block is first joined to the pending text to find the block's first place
// where the text may be cut: in prose and code one comes within a line.
constexpr std::size_t cabeca_inicial = std::size_t{4} << 10;

}  // namespace

contador_fluxo::contador_fluxo(const codificacao& c, std::size_t tamanho_fatia, unsigned linhas,
                               entrada tipo)
    : codificacao_(c),
      tamanho_fatia_(std::max<std::size_t>(tamanho_fatia, 1)),
      linhas_(linhas ? linhas : linhas_disponiveis()),
      verificar_(tipo == entrada::bytes) {
    const std::size_t fatias = std::size_t{fatias_por_linha} * linhas_;
    tamanho_fatia_ =
        std::min(tamanho_fatia_, std::max(menor_fatia_fluxo, maximo_pendente / fatias));
    limite_pendente_ = tamanho_fatia_ * fatias;
}

void contador_fluxo::esperar_texto(std::size_t bytes) {
    // A text of more than one slice, as contar_ate_corte cuts it, takes helpers.
    if (bytes >= fatia_final(bytes)) preparar_equipe();
}

std::size_t contador_fluxo::fatia_final(std::size_t bytes) const noexcept {
    return std::min(tamanho_fatia_, tamanho_fatia_para(bytes, linhas_));
}

void contador_fluxo::mover_pendente(std::size_t tamanho) {
    bloco_grande maior(tamanho);
    if (pendentes_) std::memcpy(maior.data(), pendente_.data(), pendentes_);
    pendente_ = std::move(maior);
}

void contador_fluxo::preparar_equipe() {
    // The first helper brings the rank table into memory while the text is read.
    if (!equipe_ && linhas_ > 1)
        equipe_ = std::make_unique<equipe_contagem>(
            linhas_ - 1, [&ranks = codificacao_.ranks()] { ranks.aquecer(); });
}

void contador_fluxo::acrescentar(std::string_view bloco, bool ultimo) {
    // A large block that follows pending text (the end of the previous block, after its last
    // place where it may be cut) is joined to it only up to its own first such place; that short
    // join is counted, and the rest of the block is then counted where it is, below. So a file
    // read in large blocks is counted without copying them into a buffer of its own: that buffer
    // would be tens of megabytes of fresh memory, filled while no thread counts.
    if (pendentes_ > 0 && bloco.size() >= tamanho_fatia_) bloco.remove_prefix(juntar_cabeca(bloco));
    // With nothing pending, a large block is counted where it is, up to its last place where it
    // may be cut, and only the rest is kept; the last block, to its end: a file read in one block
    // is never copied.
    if (pendentes_ == 0 && (ultimo || bloco.size() >= tamanho_fatia_))
        bloco.remove_prefix(contar_ate_corte(bloco, ultimo, ultimo));
    // The first block gets just the room it needs: a text of one block (a small file) takes no
    // more. From the second on, room for all that may be pending, reserved once: growing by
    // doubling would move the text several times and touch fresh memory each time, and first
    // touches cost more than the copy.
    if (pendentes_ + bloco.size() > pendente_.size()) {
        const std::size_t espaco = pendente_.size() == 0
                                       ? bloco.size()
                                       : limite_pendente_ + maior_caractere + bloco.size();
        mover_pendente(std::max(pendentes_ + bloco.size(), espaco));
    }
    if (!bloco.empty()) std::memcpy(pendente_.data() + pendentes_, bloco.data(), bloco.size());
    pendentes_ += bloco.size();
    if (pendentes_ >= limite_pendente_ + maior_caractere) contar_pendente(false);
}

std::size_t contador_fluxo::juntar_cabeca(std::string_view bloco) {
    const std::size_t antes = pendentes_;
    std::size_t desde = std::max({antes, buscado_, std::size_t{1}});
    // A longer head each time none is found, up to a slice; then the block is taken as any other.
    for (std::size_t cabeca = cabeca_inicial;; cabeca *= 2) {
        cabeca = std::min(cabeca, bloco.size());
        if (antes + cabeca > pendente_.size())
            mover_pendente(std::max(antes + cabeca, 2 * pendente_.size()));
        std::memcpy(pendente_.data() + pendentes_, bloco.data() + (pendentes_ - antes),
                    antes + cabeca - pendentes_);
        pendentes_ = antes + cabeca;
        // Judged on whole characters: the block goes on after the head.
        const std::string_view junto(pendente_.data(), pendentes_);
        const std::size_t corte = encontrar_corte(junto, desde);
        if (corte + maior_caractere <= pendentes_) {
            if (corte >= tamanho_fatia_) {
                contar_ate_corte(junto.substr(0, corte), true, false);  // on every thread
            } else {
                // Usually a few bytes: counted here, with memory of its own, not with the
                // threads' memories, which are sized by the first text they count.
                total_ += contar_fatias(codificacao_, junto.substr(0, corte), tamanho_fatia_, 1,
                                        verificar_, contados_);
                contados_ += corte;
            }
            pendentes_ = buscado_ = 0;
            return corte - antes;
        }
        if (cabeca == bloco.size() || cabeca >= tamanho_fatia_) return cabeca;
        desde = std::max(desde, pendentes_ - maior_caractere);
    }
}

std::size_t contador_fluxo::concluir() {
    contar_pendente(true);
    const std::size_t total = total_;
    pendentes_ = contados_ = total_ = buscado_ = 0;
    return total;
}

void contador_fluxo::contar_pendente(bool ate_o_fim) {
    // To the end only from concluir(): then no count follows.
    const std::size_t corte =
        contar_ate_corte(std::string_view(pendente_.data(), pendentes_), ate_o_fim, ate_o_fim);
    if (pendentes_ > corte)
        std::memmove(pendente_.data(), pendente_.data() + corte, pendentes_ - corte);
    pendentes_ -= corte;
}

std::size_t contador_fluxo::contar_ate_corte(std::string_view texto, bool ate_o_fim, bool ultima) {
    std::size_t corte = texto.size();
    if (!ate_o_fim) {
        if (texto.size() <= maior_caractere) return 0;
        const std::size_t ate = texto.size() - maior_caractere;
        corte = encontrar_ultimo_corte(texto, std::max<std::size_t>(buscado_, 1), ate);
        // Places up to `ate` are judged; none after the cut is one.
        buscado_ = ate + 1 - corte;
        if (corte == 0) return 0;
    }
    // The last count of a short text (a file of a megabyte or two is counted all at once) in
    // smaller slices, so that it still keeps every thread busy.
    const std::size_t fatia = fatia_final(corte);
    if (corte >= fatia) preparar_equipe();  // more than one slice: helpers take part
    total_ += contar_fatias(codificacao_, texto.substr(0, corte), fatia, linhas_, verificar_,
                            contados_, &memorias_, equipe_.get(), ultima);
    contados_ += corte;
    return corte;
}

}  // namespace vindrel
