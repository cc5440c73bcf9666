/*
 * Parses tab-separated fixture files into records, rebuilds long inputs from a generator name and
 * parameters, and renders text for failure messages. The readers share one path: lines are split
 * into raw fields, the field count is checked, then numbers and hex text are converted, and a bad
 * field stops the read with the file and line. A long-input record carries its generator fields
 * unparsed; they are interpreted only when the text is generated, so errors there name no file.
 * Generation depends on nothing but its arguments, so the same record gives the same bytes, which
 * its size and hash can then be compared with.
 */
#include "tests/apoio/fixtures.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "encoder/modelos.h"

namespace vindrel::fixtures {

namespace {

struct linha_tsv {
    // Physical line number counted from 1, with skipped lines included, so that error messages
    // point at the right place in an editor.
    std::size_t numero;
    std::vector<std::string> campos;
};

[[noreturn]] void falhar(const std::filesystem::path& arquivo, std::size_t linha,
                         const std::string& motivo) {
    throw std::runtime_error(arquivo.string() + ":" + std::to_string(linha) + ": " + motivo);
}

// Every line that is neither empty nor a "#" comment, split at TABs (empty fields kept).
std::vector<linha_tsv> ler_linhas(const std::filesystem::path& arquivo) {
    // Binary mode leaves the bytes as stored; a CR before the line feed would stay in the last
    // field.
    std::ifstream entrada(arquivo, std::ios::binary);
    if (!entrada) throw std::runtime_error("não foi possível abrir " + arquivo.string());
    std::vector<linha_tsv> linhas;
    std::string linha;
    std::size_t numero = 0;
    while (std::getline(entrada, linha)) {
        ++numero;
        if (linha.empty() || linha[0] == '#') continue;
        linha_tsv l{numero, {}};
        std::size_t inicio = 0;
        for (;;) {
            const std::size_t tab = linha.find('\t', inicio);
            // On the last field tab is npos, and the huge length that results is clamped by substr
            // to the end of the line. "a\t\tb" gives "a", "", "b", and a trailing TAB gives a
            // final empty field.
            l.campos.push_back(linha.substr(inicio, tab - inicio));
            if (tab == std::string::npos) break;
            inicio = tab + 1;
        }
        linhas.push_back(std::move(l));
    }
    return linhas;
}

// Accepts a field only when all of it is one number that fits T. from_chars skips no spaces and
// takes no "+" or "0x", and the end check rejects leftovers such as "12a". Overflow and an empty
// field end in falhar as well.
template <typename T>
T ler_inteiro(const std::filesystem::path& arquivo, std::size_t linha, std::string_view campo,
              int base = 10) {
    T valor{};
    const auto [fim, erro] =
        std::from_chars(campo.data(), campo.data() + campo.size(), valor, base);
    if (campo.empty() || erro != std::errc{} || fim != campo.data() + campo.size())
        falhar(arquivo, linha, "número inválido: " + std::string(campo));
    return valor;
}

// Two digits make one byte, in either case: "4f6c" becomes "Ol". An empty field is valid and gives
// an empty text.
std::string decodificar_hex(const std::filesystem::path& arquivo, std::size_t linha,
                            std::string_view hex) {
    if (hex.size() % 2 != 0) falhar(arquivo, linha, "hex de tamanho ímpar");
    std::string bytes(hex.size() / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] =
            static_cast<char>(ler_inteiro<unsigned>(arquivo, linha, hex.substr(2 * i, 2), 16));
    return bytes;
}

// Sets a lower bound only, so longer lines pass. Callers run it before indexing into campos.
void exigir_campos(const std::filesystem::path& arquivo, const linha_tsv& l, std::size_t minimo) {
    if (l.campos.size() < minimo)
        falhar(arquivo, l.numero,
               "esperados " + std::to_string(minimo) + " campos, há " +
                   std::to_string(l.campos.size()));
}

}  // namespace

std::vector<caso_contagem> ler_contagens(const std::filesystem::path& arquivo) {
    const auto linhas = ler_linhas(arquivo);
    const auto nomes = nomes_codificacoes();
    const std::size_t n = nomes.size();
    if (linhas.empty()) falhar(arquivo, 0, "arquivo sem linhas");
    std::vector<std::string> titulos{"nome"};
    titulos.insert(titulos.end(), nomes.begin(), nomes.end());
    titulos.push_back("texto_hex");
    // The title row must match the encoder's current encoding names, in order. Counts are stored
    // by position, so a renamed, added or reordered encoding would otherwise put them under the
    // wrong name.
    if (linhas[0].campos != titulos)
        falhar(arquivo, linhas[0].numero, "linha de títulos inesperada");

    std::vector<caso_contagem> casos;
    for (std::size_t i = 1; i < linhas.size(); ++i) {
        const auto& l = linhas[i];
        // The size must match exactly: name, n counts, text. With n = 2 a row has 4 fields, counts
        // at 1 and 2 and the hex text at 3.
        if (l.campos.size() != n + 2)
            falhar(arquivo, l.numero, "esperados " + std::to_string(n + 2) + " campos");
        caso_contagem c;
        c.nome = l.campos[0];
        for (std::size_t k = 0; k < n; ++k)
            c.contagens.push_back(ler_inteiro<std::size_t>(arquivo, l.numero, l.campos[1 + k]));
        c.texto = decodificar_hex(arquivo, l.numero, l.campos[n + 1]);
        casos.push_back(std::move(c));
    }
    return casos;
}

std::vector<caso_ids> ler_ids(const std::filesystem::path& arquivo) {
    std::vector<caso_ids> casos;
    for (const auto& l : ler_linhas(arquivo)) {
        exigir_campos(arquivo, l, 4);
        // The text is in the fourth column but is decoded first; the ids in the third are filled
        // in below.
        caso_ids c{l.campos[0], l.campos[1], decodificar_hex(arquivo, l.numero, l.campos[3]), {}};
        std::string_view lista = l.campos[2];
        // Takes one id per pass: "12,7" yields 12, then lista is "7", then empty. An empty column
        // means no ids, while an empty item before a comma fails as an invalid number.
        while (!lista.empty()) {
            const std::size_t virgula = lista.find(',');
            c.ids.push_back(
                ler_inteiro<std::uint32_t>(arquivo, l.numero, lista.substr(0, virgula)));
            lista =
                virgula == std::string_view::npos ? std::string_view{} : lista.substr(virgula + 1);
        }
        casos.push_back(std::move(c));
    }
    return casos;
}

std::vector<entrada_longa> ler_entradas_longas(const std::filesystem::path& arquivo) {
    std::vector<entrada_longa> entradas;
    for (const auto& l : ler_linhas(arquivo)) {
        exigir_campos(arquivo, l, 6);
        entrada_longa e;
        e.nome = l.campos[0];
        e.codificacao = l.campos[1];
        e.contagem = ler_inteiro<std::size_t>(arquivo, l.numero, l.campos[2]);
        e.bytes = ler_inteiro<std::size_t>(arquivo, l.numero, l.campos[3]);
        // The hash is written in hexadecimal without a prefix, unlike the decimal count and size.
        e.fnv1a64 = ler_inteiro<std::uint64_t>(arquivo, l.numero, l.campos[4], 16);
        e.gerador = l.campos[5];
        // Whatever follows the six fixed columns belongs to the generator; with exactly six the
        // list is empty.
        e.parametros.assign(l.campos.begin() + 6, l.campos.end());
        entradas.push_back(std::move(e));
    }
    return entradas;
}

std::vector<contagem_arquivo> ler_contagens_arquivos(const std::filesystem::path& arquivo) {
    std::vector<contagem_arquivo> contagens;
    for (const auto& l : ler_linhas(arquivo)) {
        exigir_campos(arquivo, l, 3);
        contagens.push_back(
            {l.campos[0], l.campos[1], ler_inteiro<std::size_t>(arquivo, l.numero, l.campos[2])});
    }
    return contagens;
}

namespace {

// xorshift32 (13, 17, 5); advanced before each use, as in tools/gerar_fixtures.mjs.
struct xorshift32 {
    // Must start nonzero: from zero every shift and xor gives zero again. Starting at 1, the first
    // value returned is 270369.
    std::uint32_t x;
    std::uint32_t avancar() noexcept {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
};

// Reads parameter i as a whole decimal number. It throws std::invalid_argument rather than calling
// falhar because no file or line is known at this point.
std::uint64_t ler_parametro(const std::vector<std::string>& parametros, std::size_t i) {
    if (i >= parametros.size()) throw std::invalid_argument("parâmetro faltando no gerador");
    std::uint64_t valor = 0;
    const std::string& p = parametros[i];
    const auto [fim, erro] = std::from_chars(p.data(), p.data() + p.size(), valor);
    if (p.empty() || erro != std::errc{} || fim != p.data() + p.size())
        throw std::invalid_argument("parâmetro inválido: " + p);
    return valor;
}

}  // namespace

std::string gerar_entrada_longa(std::string_view gerador,
                                const std::vector<std::string>& parametros) {
    std::string saida;
    if (gerador == "repetir") {
        if (parametros.empty()) throw std::invalid_argument("parâmetro faltando no gerador");
        std::string unidade;
        const std::string& hex = parametros[0];
        if (hex.size() % 2 != 0) throw std::invalid_argument("unidade hex inválida: " + hex);
        for (std::size_t i = 0; i < hex.size(); i += 2)
            unidade.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        const std::uint64_t vezes = ler_parametro(parametros, 1);
        saida.reserve(unidade.size() * vezes);
        for (std::uint64_t i = 0; i < vezes; ++i) saida += unidade;
    } else if (gerador == "letras") {
        // The seed keeps only its low 32 bits. With seed 1 the first letter is 'v', as 270369 % 26
        // is 21.
        xorshift32 g{static_cast<std::uint32_t>(ler_parametro(parametros, 0))};
        const std::uint64_t quantidade = ler_parametro(parametros, 1);
        saida.reserve(quantidade);
        for (std::uint64_t i = 0; i < quantidade; ++i)
            saida.push_back(static_cast<char>('a' + g.avancar() % 26));
    } else if (gerador == "cjk") {
        xorshift32 g{static_cast<std::uint32_t>(ler_parametro(parametros, 0))};
        const std::uint64_t quantidade = ler_parametro(parametros, 1);
        saida.reserve(3 * quantidade);
        for (std::uint64_t i = 0; i < quantidade; ++i) {
            // The range runs from U+4E00 to U+9FA5. U+4E00 itself is written as E4 B8 80.
            const std::uint32_t ponto = 0x4E00 + g.avancar() % 20902;  // always 3 UTF-8 bytes
            saida.push_back(static_cast<char>(0xE0 | (ponto >> 12)));
            saida.push_back(static_cast<char>(0x80 | ((ponto >> 6) & 0x3F)));
            saida.push_back(static_cast<char>(0x80 | (ponto & 0x3F)));
        }
    } else if (gerador == "base64") {
        xorshift32 g{static_cast<std::uint32_t>(ler_parametro(parametros, 0))};
        // Counts the random bytes before encoding, not the characters produced: 4 bytes give 8
        // characters.
        const std::uint64_t quantidade = ler_parametro(parametros, 1);
        std::string dados(quantidade, '\0');
        for (auto& b : dados) b = static_cast<char>(g.avancar() & 0xFF);
        static constexpr char alfabeto[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        saida.reserve((quantidade + 2) / 3 * 4);
        for (std::size_t i = 0; i < dados.size(); i += 3) {
            const std::size_t resto = dados.size() - i;
            // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended over the
            // other bits of the block. A lone last byte 0x4D gives "TQ==": its missing neighbours
            // count as zero bits and their places take "=".
            std::uint32_t bloco = static_cast<unsigned char>(dados[i]) << 16;
            if (resto > 1) bloco |= static_cast<unsigned char>(dados[i + 1]) << 8;
            if (resto > 2) bloco |= static_cast<unsigned char>(dados[i + 2]);
            saida.push_back(alfabeto[(bloco >> 18) & 63]);
            saida.push_back(alfabeto[(bloco >> 12) & 63]);
            saida.push_back(resto > 1 ? alfabeto[(bloco >> 6) & 63] : '=');
            saida.push_back(resto > 2 ? alfabeto[bloco & 63] : '=');
        }
    } else {
        throw std::invalid_argument("gerador desconhecido: " + std::string(gerador));
    }
    return saida;
}

// The xor comes before the multiplication, which is what makes this FNV-1a rather than FNV-1, and
// the product wraps modulo 2^64. Empty input returns the starting value.
std::uint64_t calcular_fnv1a64(std::string_view bytes) noexcept {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        // Without the cast, a byte from 0x80 up could be sign-extended and change the high bits of
        // the hash where char is signed.
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

namespace {

// Code points that print as nothing or as a plain space: shown escaped in failure messages.
bool e_invisivel(char32_t c) {
    // ASCII is left out: the caller escapes its control characters itself and prints a plain space
    // as it is.
    return (c >= 0x80 && c <= 0xA0) || c == 0xAD || c == 0x1680 || c == 0x180E ||
           (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
           (c >= 0x205F && c <= 0x2064) || c == 0x3000 || c == 0xFEFF;
}

// Length of the UTF-8 sequence at p (no more than `resta`) and its code point; 0 when invalid.
std::size_t decodificar_utf8(const unsigned char* p, std::size_t resta, char32_t& ponto) {
    const unsigned char b = p[0];
    std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    // Rejects a stray continuation byte, and a sequence longer than what is left before any byte
    // past the end is read.
    if (n == 0 || n > resta) return 0;
    // The mask drops the length bits of the first byte. For C3 A9, n is 2, C3 & 1F is 3, and
    // adding the six bits of A9 gives U+E9.
    ponto = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        ponto = (ponto << 6) | (p[i] & 0x3F);
    }
    return n;
}

}  // namespace

std::string mostrar_texto(std::string_view texto, std::size_t limite) {
    static constexpr char digitos[] = "0123456789ABCDEF";
    std::string saida = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(texto.data());
    std::size_t i = 0;
    // limite counts input bytes and is tested only between characters, so a character begun before
    // it is shown whole. Escapes can make the result longer than limite.
    while (i < texto.size() && i < limite) {
        char32_t c = 0;
        std::size_t n = decodificar_utf8(p + i, texto.size() - i, c);
        // Shows one byte as \xE9 and moves on by just that byte, so decoding can pick up again at
        // the next valid character.
        if (n == 0) {
            saida += "\\x";
            saida += digitos[p[i] >> 4];
            saida += digitos[p[i] & 15];
            i += 1;
            continue;
        }
        if (c == '\n') {
            saida += "\\n";
        } else if (c == '\r') {
            saida += "\\r";
        } else if (c == '\t') {
            saida += "\\t";
        } else if (c == '"' || c == '\\') {
            // Quotes and backslashes get a backslash so that a literal "\n" in the text differs
            // from an escaped line break.
            saida += '\\';
            saida += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F || e_invisivel(c)) {
            char u[16];
            std::snprintf(u, sizeof u, "\\u{%X}", static_cast<unsigned>(c));
            saida += u;
        } else {
            saida.append(texto.substr(i, n));
        }
        i += n;
    }
    saida += '"';
    // Added only when the text was cut; the number is the size of the whole text, not of the part
    // left out.
    if (i < texto.size()) saida += " (... " + std::to_string(texto.size()) + " bytes)";
    return saida;
}

}  // namespace vindrel::fixtures
