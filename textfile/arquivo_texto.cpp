// Reading a text file: the bytes are read once, in binary mode, and decoded in memory. The decoded
// text is built in the same buffer that holds the bytes, so a file costs its size plus, for a
// Latin-1 file, the growth of the characters above 0x7F to two bytes.
#include "textfile/arquivo_texto.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "encoder/utf8.h"

namespace vindrel {

arquivo_invalido::arquivo_invalido() : std::runtime_error("Arquivo inválido.") {}

namespace {

// Our own words for the causes the system reports; the C library's messages depend on the locale.
std::string descrever_erro(int codigo) {
    switch (codigo) {
        case EACCES:
        case EPERM:
            return "permissão negada";
        case ENOENT:
            return "o arquivo não existe mais";
        case EIO:
            return "erro de entrada/saída";
        case ENOMEM:
            return "memória insuficiente";
        case EMFILE:
        case ENFILE:
            return "arquivos abertos demais";
        case EISDIR:
            return "o caminho é uma pasta";
        case ENOTDIR:
            return "uma parte do caminho não é uma pasta";
        case ENAMETOOLONG:
            return "nome de arquivo longo demais";
        case ELOOP:
            return "links simbólicos em excesso no caminho";
        case EFBIG:
        case EOVERFLOW:
            return "arquivo grande demais";
        case EBUSY:
            return "o arquivo está em uso";
        case EAGAIN:
            return "o arquivo está temporariamente indisponível";
        case EINVAL:
            return "o sistema recusou a leitura deste arquivo";
        case ENXIO:
        case ENODEV:
            return "dispositivo indisponível";
        case 0:
            return "causa não informada pelo sistema";
        default:
            return "erro do sistema (código " + std::to_string(codigo) + ")";
    }
}

[[noreturn]] void falhar_ao_abrir(int codigo) {
    throw erro_leitura("Não foi possível abrir o arquivo: " + descrever_erro(codigo) + ".");
}

[[noreturn]] void falhar_ao_ler(int codigo) {
    throw erro_leitura("Não foi possível ler o arquivo: " + descrever_erro(codigo) + ".");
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
    if (arquivo == nullptr) falhar_ao_abrir(errno);
    return arquivo_aberto(arquivo);
}

// Reads everything up to the end of the file. The size the system gives is only a hint: files
// under /proc say 0, and a file may grow while it is read.
std::string ler_bytes(std::FILE* arquivo, std::uintmax_t tamanho_previsto) {
    std::string bytes;
    std::size_t lidos = 0;
    std::size_t capacidade = tamanho_previsto > 0 ? static_cast<std::size_t>(tamanho_previsto) : 0;
    // One byte more than announced, so that reaching the end needs no second allocation.
    bytes.resize(capacidade + 1);
    for (;;) {
        errno = 0;
        std::size_t n = std::fread(bytes.data() + lidos, 1, bytes.size() - lidos, arquivo);
        lidos += n;
        if (lidos < bytes.size()) {
            // A short count means the end of the file or an error, nothing else.
            if (std::ferror(arquivo)) falhar_ao_ler(errno);
            break;
        }
        bytes.resize(bytes.size() < 4096 ? 65536 : bytes.size() + bytes.size() / 2);
    }
    bytes.resize(lidos);
    return bytes;
}

// CR LF and a lone CR become LF, in place.
void traduzir_fins_de_linha(std::string& texto) {
    // Most text has no CR at all: memchr finds the next one far faster than a byte loop, and the
    // runs between CRs move with memmove only once a CR LF has shortened the text.
    char* const inicio = texto.data();
    const char* const fim = inicio + texto.size();
    char* destino = inicio;
    const char* lido = inicio;
    while (const char* cr = static_cast<const char*>(std::memchr(lido, '\r', fim - lido))) {
        const std::size_t trecho = static_cast<std::size_t>(cr - lido);
        if (destino != lido) std::memmove(destino, lido, trecho);
        destino += trecho;
        *destino++ = '\n';
        lido = cr + 1;
        if (lido < fim && *lido == '\n') ++lido;
    }
    const std::size_t resto = static_cast<std::size_t>(fim - lido);
    if (destino != lido) std::memmove(destino, lido, resto);
    texto.resize(static_cast<std::size_t>(destino + resto - inicio));
}

// Every byte becomes the code point of the same value, written as UTF-8, in place. Bytes from
// 0x80 up take two; the text is widened first and filled from the end, so nothing unread is
// overwritten.
void converter_latin1(std::string& texto) {
    const std::size_t n = texto.size();
    std::size_t altos = 0;
    for (unsigned char c : texto) altos += c >> 7;
    if (altos == 0) return;
    texto.resize(n + altos);
    std::size_t destino = n + altos;
    for (std::size_t i = n; i-- > 0;) {
        unsigned char c = static_cast<unsigned char>(texto[i]);
        if (c < 0x80) {
            texto[--destino] = static_cast<char>(c);
        } else {
            texto[--destino] = static_cast<char>(0x80 | (c & 0x3F));
            texto[--destino] = static_cast<char>(0xC0 | (c >> 6));
        }
    }
}

// Line ends are translated first: CR and LF are ASCII, so the translation neither makes an
// invalid sequence valid nor a valid one invalid.
void decodificar_no_lugar(std::string& texto) {
    traduzir_fins_de_linha(texto);
    if (!utf8_valido(texto)) converter_latin1(texto);
}

// A name that leads nowhere: the path does not name a file at all.
bool caminho_inexistente(const std::error_code& erro) {
    return erro == std::errc::no_such_file_or_directory || erro == std::errc::not_a_directory ||
           erro == std::errc::too_many_symbolic_link_levels || erro == std::errc::filename_too_long;
}

}  // namespace

std::string decodificar_texto(std::string bytes) {
    decodificar_no_lugar(bytes);
    return bytes;
}

std::string ler_arquivo_texto(const std::filesystem::path& caminho) {
    namespace fs = std::filesystem;
    std::error_code erro;
    fs::file_status estado = fs::status(caminho, erro);  // follows links
    if (erro && !caminho_inexistente(erro) && estado.type() == fs::file_type::none) {
        // The system would not say what the path is (access to a folder on the way denied, for
        // instance): that is a failure to read, not a path that names no file.
        falhar_ao_abrir(erro.default_error_condition().category() == std::generic_category()
                            ? erro.default_error_condition().value()
                            : 0);
    }
    if (!fs::is_regular_file(estado)) throw arquivo_invalido();

    try {
        std::uintmax_t tamanho = fs::file_size(caminho, erro);
        if (erro) tamanho = 0;
        arquivo_aberto arquivo = abrir_para_leitura(caminho);
        std::string texto = ler_bytes(arquivo.get(), tamanho);
        arquivo.reset();
        decodificar_no_lugar(texto);
        return texto;
    } catch (const std::bad_alloc&) {
        throw erro_leitura("Memória insuficiente para ler o arquivo.");
    } catch (const std::length_error&) {
        throw erro_leitura("Memória insuficiente para ler o arquivo.");
    }
}

}  // namespace vindrel
