// Reading a text file. All decoding goes through one decoder that takes the bytes in pieces and
// carries between them what a piece boundary may cut (a character's first bytes, a UTF-16 unit's
// first byte, a high surrogate, a CR whose LF may come next). The whole-file reader gives it the
// whole file in one piece, in the buffer that holds the bytes, so a file costs its size plus the
// growth of its text; the block reader gives it one block at a time.
#include "textfile/arquivo_texto.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>

#include "memoria/bloco_grande.h"
#include "unicode/utf8.h"

namespace vindrel {

arquivo_invalido::arquivo_invalido() : std::runtime_error("Arquivo inválido.") {}

namespace {

// Our own words for the causes the system reports; the C library's messages depend on the locale.
std::string descrever_erro(int codigo) {
    switch (codigo) {
        case EACCES:
        case EPERM:
            return "Permissão negada";
        case ENOENT:
            return "O arquivo não existe mais";
        case EIO:
            return "Erro de entrada/saída";
        case ENOMEM:
            return "Memória insuficiente";
        case EMFILE:
        case ENFILE:
            return "Arquivos abertos demais";
        case EISDIR:
            return "O caminho é uma pasta";
        case ENOTDIR:
            return "Uma parte do caminho não é uma pasta";
        case ENAMETOOLONG:
            return "Nome de arquivo longo demais";
        case ELOOP:
            return "Links simbólicos em excesso no caminho";
        case EFBIG:
        case EOVERFLOW:
            return "Arquivo grande demais";
        case EBUSY:
            return "O arquivo está em uso";
        case EAGAIN:
            return "O arquivo está temporariamente indisponível";
        case EINVAL:
            return "O sistema recusou a leitura deste arquivo";
        case ENXIO:
        case ENODEV:
            return "Dispositivo indisponível";
        case 0:
            return "Causa não informada pelo sistema";
        default:
            return "Erro do sistema (código " + std::to_string(codigo) + ")";
    }
}

// The path as the user gave it, in UTF-8 (on Windows the path is wide and is converted).
std::string nome_em_utf8(const std::filesystem::path& caminho) {
    try {
        const std::u8string nome = caminho.u8string();
        return std::string(nome.begin(), nome.end());
    } catch (...) {
        return caminho.generic_string();
    }
}

[[noreturn]] void falhar(const std::string& causa, const std::filesystem::path& caminho) {
    throw erro_leitura(causa + ": " + nome_em_utf8(caminho));
}

[[noreturn]] void falhar(int codigo, const std::filesystem::path& caminho) {
    falhar(descrever_erro(codigo), caminho);
}

[[noreturn]] void falhar_por_memoria(const std::filesystem::path& caminho) {
    falhar(descrever_erro(ENOMEM), caminho);
}

struct fechar_arquivo {
    void operator()(std::FILE* arquivo) const noexcept { std::fclose(arquivo); }
};
using arquivo_aberto = std::unique_ptr<std::FILE, fechar_arquivo>;

arquivo_aberto abrir_para_leitura(const std::filesystem::path& caminho) {
    errno = 0;
#ifdef _WIN32
    std::FILE* arquivo = _wfopen(caminho.c_str(), L"rb");
#else
    std::FILE* arquivo = std::fopen(caminho.c_str(), "rb");
#endif
    if (arquivo == nullptr) falhar(errno, caminho);
    return arquivo_aberto(arquivo);
}

// Reads up to n bytes; fewer only at the end of the file.
std::size_t ler(std::FILE* arquivo, void* destino, std::size_t n,
                const std::filesystem::path& caminho) {
    errno = 0;
    const std::size_t lidos = std::fread(destino, 1, n, arquivo);
    // A short count means the end of the file or an error, nothing else.
    if (lidos < n && std::ferror(arquivo)) falhar(errno, caminho);
    return lidos;
}

// Reads everything up to the end of the file. The size the system gives is only a hint: files
// under /proc say 0, and a file may grow while it is read.
std::string ler_bytes(std::FILE* arquivo, std::uintmax_t tamanho_previsto,
                      const std::filesystem::path& caminho) {
    std::string bytes;
    std::size_t lidos = 0;
    std::size_t capacidade = tamanho_previsto > 0 ? static_cast<std::size_t>(tamanho_previsto) : 0;
    // One byte more than announced, so that reaching the end needs no second allocation.
    bytes.resize(capacidade + 1);
    for (;;) {
        const std::size_t pedidos = bytes.size() - lidos;
        const std::size_t n = ler(arquivo, bytes.data() + lidos, pedidos, caminho);
        lidos += n;
        if (n < pedidos) break;
        bytes.resize(bytes.size() < 4096 ? 65536 : bytes.size() + bytes.size() / 2);
    }
    bytes.resize(lidos);
    return bytes;
}

enum class codificacao { utf8, latin1, utf16le, utf16be };

// FF FE and FE FF at the very start: a UTF-16 byte-order mark. Neither byte is ever valid in
// UTF-8, so a file read as UTF-16 this way could never have been read as UTF-8: the UTF-16
// reading changes nothing for a file that was valid UTF-8, only for files that went to Latin-1.
std::optional<codificacao> marca_utf16(const unsigned char* inicio, std::size_t n) noexcept {
    if (n >= 2 && inicio[0] == 0xFF && inicio[1] == 0xFE) return codificacao::utf16le;
    if (n >= 2 && inicio[0] == 0xFE && inicio[1] == 0xFF) return codificacao::utf16be;
    return std::nullopt;
}

// CR LF and a lone CR become LF, in place; returns the new end. cr_antes says that the text
// before this piece ended with a CR (already turned into LF), so an LF at its start is dropped;
// it is updated for the next piece.
char* traduzir_fins_de_linha(char* inicio, char* fim, bool& cr_antes) noexcept {
    if (inicio == fim) return fim;
    const char* lido = inicio;
    if (cr_antes && *lido == '\n') ++lido;
    cr_antes = false;
    // Most text has no CR at all: memchr finds the next one far faster than a byte loop, and the
    // runs between CRs move with memmove only once a CR LF has shortened the text.
    char* destino = inicio;
    while (const char* cr = static_cast<const char*>(std::memchr(lido, '\r', fim - lido))) {
        const std::size_t trecho = static_cast<std::size_t>(cr - lido);
        if (destino != lido) std::memmove(destino, lido, trecho);
        destino += trecho;
        *destino++ = '\n';
        lido = cr + 1;
        if (lido == fim)
            cr_antes = true;
        else if (*lido == '\n')
            ++lido;
    }
    const std::size_t resto = static_cast<std::size_t>(fim - lido);
    if (destino != lido) std::memmove(destino, lido, resto);
    return destino + resto;
}

// Length of the UTF-8 sequence a lead byte announces (1 for anything that cannot lead one; the
// check then rejects it).
std::size_t comprimento_utf8(unsigned char c) noexcept {
    return c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
}

// How much of p[0, n) ends on a character boundary: the last one to three bytes are left out
// when they are the start of a sequence that needs more bytes than are there.
std::size_t corte_utf8(const unsigned char* p, std::size_t n) noexcept {
    for (std::size_t atras = 1; atras <= 3 && atras <= n; ++atras) {
        const unsigned char c = p[n - atras];
        if ((c & 0xC0) == 0x80) continue;  // continuation byte: its lead is further back
        return comprimento_utf8(c) > atras ? n - atras : n;
    }
    return n;
}

std::size_t contar_bytes_altos(const char* p, std::size_t n) noexcept {
    std::size_t altos = 0;
    for (std::size_t i = 0; i < n; ++i) altos += static_cast<unsigned char>(p[i]) >> 7;
    return altos;
}

constexpr char32_t substituto = 0xFFFD;

// Turns the bytes of a file, given in order in one or more pieces, into UTF-8 text with LF line
// ends. Each call writes only whole characters; what the end of a piece cuts waits in the
// decoder for the next piece.
class decodificador {
public:
    explicit decodificador(codificacao c) noexcept : codificacao_(c) {}

    // Latin-1 and UTF-16 (UTF-8 never grows, and is decoded in place): most bytes one call of
    // decodificar() may write for n bytes of input (with what earlier calls left waiting).
    static std::size_t saida_maxima(codificacao c, std::size_t n) noexcept {
        if (c == codificacao::latin1) return 2 * n;
        // Three bytes a unit at most; a high surrogate left waiting and, at the end, a waiting
        // surrogate and an odd byte may each add a U+FFFD.
        return 3 * (n / 2 + 1) + 9;
    }

    // Latin-1 and UTF-16 (UTF-8 is decoded in place, below): decodes the next n bytes and writes
    // their text at destino; returns the end of what it wrote. `ultimos` says that no bytes
    // follow: nothing is left waiting after that call. destino may lie before entrada in the same
    // buffer when this is the first call and the gap is at least saida_maxima(n) - n (Latin-1: the
    // number of bytes from 0x80 up): the output then never overtakes the input, as every byte is
    // read before anything is written past it.
    char* decodificar(const char* entrada, std::size_t n, char* destino, bool ultimos) {
        const auto* e = reinterpret_cast<const unsigned char*>(entrada);
        char* fim;
        if (codificacao_ == codificacao::latin1)
            fim = decodificar_latin1(e, n, destino);
        else
            fim = decodificar_utf16(e, n, destino, ultimos);
        // CR and LF are ASCII in every encoding here and never part of a longer character, so
        // line ends are translated on the UTF-8 text just written.
        return traduzir_fins_de_linha(destino, fim, cr_antes_);
    }

    // Room a buffer decoded by decodificar_utf8_no_lugar needs before its bytes.
    static constexpr std::size_t folga_no_lugar = 4;

    // UTF-8 only: decodes the n bytes at entrada in their own buffer. When an earlier piece left
    // a character waiting, the buffer has folga_no_lugar bytes of room before entrada, where that
    // character is completed.
    // Returns where the text starts and ends, or nullptr as the start when it is not valid UTF-8
    // (the decoder is then spent). UTF-8 text never grows, so nothing is copied but that one
    // character and what the line ends shorten.
    std::pair<char*, char*> decodificar_utf8_no_lugar(char* entrada, std::size_t n, bool ultimos) {
        const trecho_utf8 t =
            verificar(reinterpret_cast<const unsigned char*>(entrada), n, ultimos);
        if (!t.valido) return {nullptr, nullptr};
        // The completed character ends where the bytes it took from this piece did.
        char* const inicio = entrada + t.inicio - t.ncompleto;
        std::memcpy(inicio, t.completo, t.ncompleto);
        return {inicio, traduzir_fins_de_linha(inicio, entrada + t.corte, cr_antes_)};
    }

private:
    // What verificar found valid: the completed waiting character, then entrada[inicio, corte).
    struct trecho_utf8 {
        bool valido;
        std::size_t inicio, corte;
        unsigned char completo[4];
        std::size_t ncompleto;
    };

    trecho_utf8 verificar(const unsigned char* e, std::size_t n, bool ultimos) {
        trecho_utf8 t{false, 0, 0, {}, 0};
        std::size_t i = 0;
        if (npendentes_ > 0) {
            const std::size_t falta = comprimento_utf8(pendentes_[0]);
            while (npendentes_ < falta && i < n) pendentes_[npendentes_++] = e[i++];
            if (npendentes_ < falta && !ultimos) {
                t.valido = true;  // still cut; nothing more to check yet
                t.inicio = t.corte = n;
                return t;
            }
            const std::string_view caractere(reinterpret_cast<const char*>(pendentes_),
                                             npendentes_);
            if (!utf8_valido(caractere)) return t;
            std::memcpy(t.completo, pendentes_, npendentes_);
            t.ncompleto = npendentes_;
            npendentes_ = 0;
        }
        const std::size_t corte = ultimos ? n : i + corte_utf8(e + i, n - i);
        const std::string_view meio(reinterpret_cast<const char*>(e + i), corte - i);
        if (!utf8_valido(meio)) return t;
        npendentes_ = n - corte;
        std::memcpy(pendentes_, e + corte, npendentes_);
        t.valido = true;
        t.inicio = i;
        t.corte = corte;
        return t;
    }

    static char* decodificar_latin1(const unsigned char* e, std::size_t n, char* d) noexcept {
        std::size_t i = 0;
        while (i < n) {
            // ASCII runs are copied eight bytes at a time (loaded before they are stored, which
            // keeps the in-place use safe).
            while (i + 8 <= n) {
                std::uint64_t bloco;
                std::memcpy(&bloco, e + i, 8);
                if (bloco & 0x8080808080808080ull) break;
                std::memcpy(d, &bloco, 8);
                d += 8;
                i += 8;
            }
            if (i >= n) break;
            const unsigned char c = e[i++];
            if (c < 0x80) {
                *d++ = static_cast<char>(c);
            } else {
                *d++ = static_cast<char>(0xC0 | (c >> 6));
                *d++ = static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return d;
    }

    char16_t unidade(unsigned char a, unsigned char b) const noexcept {
        return codificacao_ == codificacao::utf16le ? static_cast<char16_t>(a | (b << 8))
                                                    : static_cast<char16_t>((a << 8) | b);
    }

    char* escrever_unidade(char* d, char16_t u) noexcept {
        if (alto_ != 0) {
            if (u >= 0xDC00 && u <= 0xDFFF) {
                const char32_t ponto = 0x10000 + ((char32_t{alto_} - 0xD800) << 10) + (u - 0xDC00);
                alto_ = 0;
                return escrever_utf8(d, ponto);
            }
            alto_ = 0;
            d = escrever_utf8(d, substituto);
        }
        if (u < 0x80) {
            *d++ = static_cast<char>(u);
            return d;
        }
        if (u >= 0xD800 && u <= 0xDBFF) {
            alto_ = u;
            return d;
        }
        return escrever_utf8(d, u >= 0xDC00 && u <= 0xDFFF ? substituto : char32_t{u});
    }

    char* decodificar_utf16(const unsigned char* e, std::size_t n, char* d, bool ultimos) {
        std::size_t i = 0;
        if (npendentes_ == 1 && n > 0) {
            npendentes_ = 0;
            d = escrever_unidade(d, unidade(pendentes_[0], e[i++]));
        }
        for (; i + 2 <= n; i += 2) d = escrever_unidade(d, unidade(e[i], e[i + 1]));
        if (i < n) {
            pendentes_[0] = e[i];
            npendentes_ = 1;
        }
        if (ultimos) {
            if (alto_ != 0) d = escrever_utf8(d, substituto);
            if (npendentes_ != 0) d = escrever_utf8(d, substituto);
            alto_ = 0;
            npendentes_ = 0;
        }
        return d;
    }

    codificacao codificacao_;
    bool cr_antes_ = false;
    // UTF-8: the first bytes of a character cut by the end of a piece; UTF-16: an odd byte.
    unsigned char pendentes_[4] = {};
    std::size_t npendentes_ = 0;
    char16_t alto_ = 0;  // UTF-16: a high surrogate waiting for its low half
};

// Decodes the whole text in its own buffer. UTF-8 is checked and translated in place; for the
// other encodings the text grows, so the bytes move to the end of a buffer large enough for the
// text and are decoded from there to its start.
void decodificar_no_lugar(std::string& texto) {
    const std::size_t n = texto.size();
    const auto marca = marca_utf16(reinterpret_cast<const unsigned char*>(texto.data()), n);
    if (!marca) {
        // A fresh decoder has no character waiting: the text starts where the bytes do.
        decodificador utf8(codificacao::utf8);
        if (const char* fim = utf8.decodificar_utf8_no_lugar(texto.data(), n, true).second) {
            texto.resize(static_cast<std::size_t>(fim - texto.data()));
            return;
        }
    }
    const codificacao c = marca ? *marca : codificacao::latin1;
    const std::size_t folga = c == codificacao::latin1 ? contar_bytes_altos(texto.data(), n)
                                                       : decodificador::saida_maxima(c, n) - n;
    texto.resize(n + folga);
    char* const inicio = texto.data();
    std::memmove(inicio + folga, inicio, n);
    decodificador d(c);
    char* const fim = d.decodificar(inicio + folga, n, inicio, true);
    texto.resize(static_cast<std::size_t>(fim - inicio));
}

// A name that leads nowhere: the path does not name a file at all.
bool caminho_inexistente(const std::error_code& erro) {
    return erro == std::errc::no_such_file_or_directory || erro == std::errc::not_a_directory ||
           erro == std::errc::too_many_symbolic_link_levels || erro == std::errc::filename_too_long;
}

void conferir_caminho(const std::filesystem::path& caminho) {
    namespace fs = std::filesystem;
    std::error_code erro;
    fs::file_status estado = fs::status(caminho, erro);  // follows links
    if (erro && !caminho_inexistente(erro) && estado.type() == fs::file_type::none) {
        // The system would not say what the path is (access to a folder on the way denied, for
        // instance): that is a failure to read, not a path that names no file.
        falhar(erro.default_error_condition().category() == std::generic_category()
                   ? erro.default_error_condition().value()
                   : 0,
               caminho);
    }
    if (!fs::is_regular_file(estado)) throw arquivo_invalido();
}

// A buffer that is written before it is read: not zero-filled, so its pages are touched only by
// the reads that fill them (and large ones in large pages, see bloco_grande).
bloco_grande reservar(std::size_t tamanho, const std::filesystem::path& caminho) {
    try {
        return bloco_grande(tamanho);
    } catch (const std::bad_alloc&) {
        falhar_por_memoria(caminho);
    }
}

// The encoding the first bytes announce: UTF-16 with its mark, else UTF-8 until shown otherwise.
codificacao codificacao_anunciada(const std::filesystem::path& caminho) {
    arquivo_aberto arquivo = abrir_para_leitura(caminho);
    char inicio[2];
    const std::size_t n = ler(arquivo.get(), inicio, 2, caminho);
    const auto marca = marca_utf16(reinterpret_cast<const unsigned char*>(inicio), n);
    return marca ? *marca : codificacao::utf8;
}

}  // namespace

std::string decodificar_texto(std::string bytes) {
    decodificar_no_lugar(bytes);
    return bytes;
}

std::string ler_arquivo_texto(const std::filesystem::path& caminho) {
    conferir_caminho(caminho);
    try {
        std::error_code erro;
        std::uintmax_t tamanho = std::filesystem::file_size(caminho, erro);
        if (erro) tamanho = 0;
        arquivo_aberto arquivo = abrir_para_leitura(caminho);
        std::string texto = ler_bytes(arquivo.get(), tamanho, caminho);
        arquivo.reset();
        decodificar_no_lugar(texto);
        return texto;
    } catch (const std::bad_alloc&) {
        falhar_por_memoria(caminho);
    } catch (const std::length_error&) {
        falhar_por_memoria(caminho);
    }
}

// Blocks this large or larger are read ahead, on a thread of their own.
constexpr std::size_t menor_bloco_adiantado = std::size_t{64} << 10;

void ler_arquivo_texto_em_blocos(const std::filesystem::path& caminho,
                                 const std::function<void(std::string_view, bool)>& receber,
                                 const std::function<void()>& recomecar, std::size_t tamanho_bloco,
                                 buffers_leitura* buffers) {
    conferir_caminho(caminho);
    if (tamanho_bloco == 0) tamanho_bloco = 1;
    // Two buffers in turn: while receber has one block, the next is read into the other (the
    // second is made when a file turns out longer than one block). UTF-8 is decoded where it is
    // read; Latin-1 and UTF-16 grow, and go to buffers of their own, made when first needed.
    // Buffers kept from an earlier file serve when they are large enough.
    constexpr std::size_t folga = decodificador::folga_no_lugar;
    buffers_leitura proprios;
    if (!buffers) buffers = &proprios;
    bloco_grande* const entradas = buffers->entradas_;
    bloco_grande* const saidas = buffers->saidas_;
    auto preparar = [&](bloco_grande& b, std::size_t tamanho) {
        if (b.size() < tamanho) {
            b = bloco_grande();  // the old one goes before the new one is made
            b = reservar(tamanho, caminho);
        }
    };
    preparar(entradas[0], folga + tamanho_bloco);
    codificacao c = codificacao_anunciada(caminho);
    for (;;) {
        arquivo_aberto arquivo = abrir_para_leitura(caminho);
        decodificador decodificar(c);
        struct bloco_lido {
            char *inicio = nullptr, *fim = nullptr;
            bool ultimos = false;
            bool nao_utf8 = false;  // the file is Latin-1 after all
        };
        // Reads and decodes the next block into buffers i. Blocks are read one at a time, in
        // order, so the file and the decoder are never used by two threads at once.
        auto ler_bloco = [&](int i) {
            preparar(entradas[i], folga + tamanho_bloco);
            if (c != codificacao::utf8)
                preparar(saidas[i], decodificador::saida_maxima(c, tamanho_bloco));
            char* const lidos = entradas[i].data() + folga;
            const std::size_t n = ler(arquivo.get(), lidos, tamanho_bloco, caminho);
            bloco_lido b;
            b.ultimos = n < tamanho_bloco;
            if (c == codificacao::utf8) {
                std::tie(b.inicio, b.fim) =
                    decodificar.decodificar_utf8_no_lugar(lidos, n, b.ultimos);
                b.nao_utf8 = b.inicio == nullptr;
            } else {
                b.inicio = saidas[i].data();
                b.fim = decodificar.decodificar(lidos, n, b.inicio, b.ultimos);
            }
            return b;
        };
        int i = 0;
        bloco_lido atual = ler_bloco(i);
        // Destroyed (waiting for a read still under way) before the file and the decoder.
        std::future<bloco_lido> proximo;
        while (!atual.nao_utf8) {
            if (!atual.ultimos) {
                // Counting a block takes several times longer than reading one: the next block
                // is read meanwhile, on a thread of its own, and the counting never waits for the
                // disk or the decoding once it has started. A small block is read when its turn
                // comes: starting a thread would cost more than reading it.
                const int j = 1 - i;
                try {
                    proximo =
                        std::async(tamanho_bloco >= menor_bloco_adiantado ? std::launch::async
                                                                          : std::launch::deferred,
                                   ler_bloco, j);
                } catch (const std::system_error&) {
                    proximo = std::async(std::launch::deferred, ler_bloco, j);  // no thread
                }
            }
            if (atual.fim != atual.inicio)
                receber(std::string_view(atual.inicio,
                                         static_cast<std::size_t>(atual.fim - atual.inicio)),
                        atual.ultimos);
            if (atual.ultimos) return;
            atual = proximo.get();  // throws what the read threw
            i = 1 - i;
        }
        // Read again from the start; a Latin-1 reading never fails, so this happens once.
        c = codificacao::latin1;
        recomecar();
    }
}

}  // namespace vindrel
