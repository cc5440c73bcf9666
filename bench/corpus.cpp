/*
 * Builds the corpora in memory from files installed on the system. Each montar_ function lists
 * candidate paths in sorted order, reads them, and feeds whole files or single translated strings
 * to an acumulador, which holds a reference to that function's corpus and grows its text.
 * Appending may run past the limit, so terminar() has to come last, to cut the text back to whole
 * lines. The two catalogue corpora go through extrair_traducoes_mo and count their own files,
 * since anexar_linha does not. Missing folders and unusable or repeated files are skipped without
 * an error.
 */
#include "bench/corpus.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <unordered_set>

#include "unicode/utf8.h"

namespace vindrel::bench {

namespace fs = std::filesystem;

namespace {

bool ler_arquivo(const fs::path& caminho, std::string& saida) {
    std::error_code erro;
    // The error_code overload returns false for a missing path instead of throwing, so callers may
    // pass paths they have not checked. Links are followed; folders are refused here.
    if (!fs::is_regular_file(caminho, erro)) return false;
    std::ifstream entrada(caminho, std::ios::binary);
    if (!entrada) return false;
    saida.assign(std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>());
    return !entrada.bad();
}

// A missing folder gives an empty list, and an error part way ends the walk but keeps the paths
// found so far. aceitar sees folders as well as files; ler_arquivo refuses those later.
std::vector<fs::path> listar(const fs::path& pasta, bool recursivo,
                             const std::function<bool(const fs::path&)>& aceitar) {
    std::vector<fs::path> caminhos;
    std::error_code erro;
    const auto opcoes = fs::directory_options::skip_permission_denied;
    if (recursivo) {
        for (fs::recursive_directory_iterator it(pasta, opcoes, erro), fim; !erro && it != fim;
             it.increment(erro))
            if (aceitar(it->path())) caminhos.push_back(it->path());
    } else {
        for (fs::directory_iterator it(pasta, opcoes, erro), fim; !erro && it != fim;
             it.increment(erro))
            if (aceitar(it->path())) caminhos.push_back(it->path());
    }
    // Directory iteration has no specified order; sorting makes the same set of files give the
    // same corpus.
    std::sort(caminhos.begin(), caminhos.end());
    return caminhos;
}

// CR LF and lone CR become LF, as when the program reads a file, so that the corpus written to a
// file counts the same read by vindrel-contar as given to the encoder directly.
std::string trocar_cr(std::string_view texto) {
    std::string saida;
    saida.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size(); ++i) {
        if (texto[i] != '\r') {
            saida += texto[i];
            continue;
        }
        saida += '\n';
        // Skips the LF of a CR LF pair, whose line break is already written: "a\r\nb\rc" becomes
        // "a\nb\nc", while "\r\r\n" gives two line breaks.
        if (i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
    }
    return saida;
}

// Appends whole files (valid UTF-8 only, each distinct content once) until the limit, then cuts
// the text at the last line break before the limit. Line ends are LF only.
class acumulador {
public:
    acumulador(corpus& c, std::size_t limite) : corpus_(c), limite_(limite) {}

    bool cheio() const { return corpus_.texto.size() >= limite_; }

    void anexar_arquivo(const fs::path& caminho) {
        // Tested before appending, so the last file goes in whole and the text can exceed limite_
        // until terminar() runs.
        if (cheio()) return;
        std::string conteudo;
        if (!ler_arquivo(caminho, conteudo) || conteudo.empty() || !utf8_valido(conteudo)) return;
        // Hashes are kept instead of contents, to save memory. They are taken before trocar_cr, so
        // a CR LF copy and an LF copy of one text both go in.
        if (!vistos_.insert(std::hash<std::string>{}(conteudo)).second) return;
        corpus_.texto += trocar_cr(conteudo);
        // conteudo is not empty here, so back() has a character to read. The added LF keeps the
        // next file from joining this one's last line.
        if (corpus_.texto.back() != '\n') corpus_.texto += '\n';
        ++corpus_.arquivos;
    }

    void anexar_linha(std::string_view linha) {
        if (cheio() || linha.empty() || !utf8_valido(linha)) return;
        corpus_.texto += trocar_cr(linha);
        corpus_.texto += '\n';
    }

    void terminar() {
        if (corpus_.texto.size() <= limite_) return;
        // Starting at limite_ - 1 keeps at most limite_ bytes, LF included: with limite_ 10,
        // "abcd\nefghij\n" is cut to the 5 bytes "abcd\n". limite_ cannot be 0 here, because
        // cheio() would then have kept the text empty. A cut after an LF cannot split a UTF-8
        // sequence.
        const std::size_t quebra = corpus_.texto.rfind('\n', limite_ - 1);
        corpus_.texto.resize(quebra == std::string::npos ? 0 : quebra + 1);
    }

private:
    corpus& corpus_;
    std::size_t limite_;
    std::unordered_set<std::size_t> vistos_;
};

std::uint32_t ler_u32(std::string_view dados, std::size_t posicao, bool inverter) {
    // The position is checked first so that the subtraction cannot wrap round for an offset beyond
    // the data.
    if (posicao > dados.size() || dados.size() - posicao < 4)
        throw std::runtime_error("catálogo .mo truncado");
    std::uint32_t v;
    std::memcpy(&v, dados.data() + posicao, 4);
    // Reverses the four bytes: 0x12345678 becomes 0x78563412.
    if (inverter) v = (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
    return v;
}

}  // namespace

// The views returned point into dados, which must outlive them. The list is complete before the
// caller sees it, so a catalogue that throws half way adds nothing to a corpus.
std::vector<std::string_view> extrair_traducoes_mo(std::string_view dados) {
    // Header: magic, revision, number of strings, offset of the original-string table, offset of
    // the translation table. Each table entry is (length, offset); strings end with a NUL that the
    // length does not count. Plural forms are NUL-separated inside one translation.
    const std::uint32_t magico = ler_u32(dados, 0, false);
    bool inverter;
    if (magico == 0x950412de)
        inverter = false;
    else if (magico == 0xde120495)
        inverter = true;
    else
        throw std::runtime_error("não é um catálogo .mo");
    const std::uint32_t quantidade = ler_u32(dados, 8, inverter);
    const std::uint32_t originais = ler_u32(dados, 12, inverter);
    const std::uint32_t traducoes = ler_u32(dados, 16, inverter);

    std::vector<std::string_view> saida;
    for (std::uint32_t i = 0; i < quantidade; ++i) {
        const std::size_t entrada_original = originais + std::size_t{8} * i;
        if (ler_u32(dados, entrada_original, inverter) == 0) continue;  // the header entry
        const std::size_t entrada = traducoes + std::size_t{8} * i;
        const std::uint32_t tamanho = ler_u32(dados, entrada, inverter);
        const std::uint32_t posicao = ler_u32(dados, entrada + 4, inverter);
        if (posicao > dados.size() || dados.size() - posicao < tamanho)
            throw std::runtime_error("catálogo .mo truncado");
        std::string_view texto = dados.substr(posicao, tamanho);
        // "um\0dois" gives "um" and "dois". An entry of length 0 gives no string at all.
        while (!texto.empty()) {
            const std::size_t nul = texto.find('\0');
            saida.push_back(texto.substr(0, nul));
            if (nul == std::string_view::npos) break;
            texto.remove_prefix(nul + 1);
        }
    }
    return saida;
}

corpus montar_prosa_inglesa(std::size_t limite) {
    corpus c{"prosa_en", "/usr/share/common-licenses/*, /usr/share/doc/*/copyright", {}, 0};
    acumulador a(c, limite);
    for (const auto& p : listar("/usr/share/common-licenses", false, [](auto&) { return true; }))
        a.anexar_arquivo(p);
    for (const auto& pasta : listar("/usr/share/doc", false, [](auto&) { return true; }))
        a.anexar_arquivo(pasta / "copyright");
    a.terminar();
    return c;
}

corpus montar_codigo_fonte(std::size_t limite) {
    corpus c{"codigo", "/usr/include/**/*.h", {}, 0};
    acumulador a(c, limite);
    for (const auto& p :
         listar("/usr/include", true, [](const fs::path& p) { return p.extension() == ".h"; }))
        a.anexar_arquivo(p);
    a.terminar();
    return c;
}

corpus montar_multilingue(std::size_t limite) {
    corpus c{"multilingue", "/usr/share/locale/*/LC_MESSAGES/*.mo (textos traduzidos)", {}, 0};
    acumulador a(c, limite);
    // English variants add little: leave them out.
    std::map<std::string, std::vector<fs::path>> por_idioma;
    for (const auto& idioma : listar("/usr/share/locale", false, [](auto&) { return true; })) {
        const std::string nome = idioma.filename().string();
        if (nome.rfind("en", 0) == 0) continue;
        auto catalogos = listar(idioma / "LC_MESSAGES", false,
                                [](const fs::path& p) { return p.extension() == ".mo"; });
        if (!catalogos.empty()) por_idioma[nome] = std::move(catalogos);
    }
    std::unordered_set<std::size_t> vistos;
    // Round n takes catalogue n of each language that has one. With 3 catalogues in one language
    // and 1 in another, round 0 reads two, rounds 1 and 2 read one each, and round 3 finds none
    // and ends the loop.
    for (std::size_t rodada = 0; !a.cheio(); ++rodada) {
        bool algum = false;
        for (const auto& [idioma, catalogos] : por_idioma) {
            if (rodada >= catalogos.size() || a.cheio()) continue;
            // Set before reading, so a round whose files all turn out unreadable or repeated does
            // not end the loop early.
            algum = true;
            std::string dados;
            if (!ler_arquivo(catalogos[rodada], dados)) continue;
            if (!vistos.insert(std::hash<std::string>{}(dados)).second) continue;
            try {
                for (const auto t : extrair_traducoes_mo(dados)) a.anexar_linha(t);
                ++c.arquivos;
            } catch (const std::runtime_error&) {
                // not a catalogue after all: skip it
            }
        }
        if (!algum) break;
    }
    a.terminar();
    return c;
}

corpus montar_portugues(std::size_t limite) {
    corpus c{"portugues", "/usr/share/locale/pt_BR/LC_MESSAGES/*.mo (textos traduzidos)", {}, 0};
    acumulador a(c, limite);
    std::unordered_set<std::size_t> vistos;
    for (const auto& p : listar("/usr/share/locale/pt_BR/LC_MESSAGES", false,
                                [](const fs::path& p) { return p.extension() == ".mo"; })) {
        if (a.cheio()) break;
        std::string dados;
        if (!ler_arquivo(p, dados)) continue;
        // Repeated catalogues are dropped by their raw bytes; equal strings from different
        // catalogues are all kept.
        if (!vistos.insert(std::hash<std::string>{}(dados)).second) continue;
        try {
            for (const auto t : extrair_traducoes_mo(dados)) a.anexar_linha(t);
            ++c.arquivos;
        } catch (const std::runtime_error&) {
            // not a catalogue after all: skip it
        }
    }
    a.terminar();
    return c;
}

}  // namespace vindrel::bench
