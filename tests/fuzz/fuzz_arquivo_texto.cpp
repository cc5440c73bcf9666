// The file rule: arbitrary bytes as the content of a file. The decoded text is valid UTF-8, has no
// CR, and is exactly what a plain decode written here gives; reading the same bytes from a real
// file gives the same text. AddressSanitizer watches that nothing reads past the buffer.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/fuzz/comum.h"
#include "textfile/arquivo_texto.h"

namespace vindrel::fuzz {
namespace {

// A file starting with FF FE or FE FF is UTF-16 of that byte order: the mark is kept as U+FEFF, a
// unit that is not part of a character (an unpaired surrogate) becomes U+FFFD, and so does an odd
// last byte.

std::u32string decodificar_utf16(std::string_view b, bool little_endian) {
    std::u32string pontos;
    const auto unidade = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(b[i]), z = static_cast<unsigned char>(b[i + 1]);
        return little_endian ? (a | (z << 8)) : ((a << 8) | z);
    };
    std::size_t i = 0;
    for (; i + 1 < b.size(); i += 2) {
        const char32_t u = unidade(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
            const char32_t v = unidade(i + 2);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                pontos += 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
                i += 2;
                continue;
            }
        }
        pontos += (u >= 0xD800 && u <= 0xDFFF) ? substituto : u;
    }
    if (i < b.size()) pontos += substituto;
    return pontos;
}

// The rule, plainly: pick the encoding, decode to code points, then turn CR LF and a lone CR into
// LF, then write UTF-8.
std::string decodificar_simples(std::string_view b) {
    std::u32string pontos;
    const bool utf16 =
        b.size() >= 2 && ((b[0] == '\xFF' && b[1] == '\xFE') || (b[0] == '\xFE' && b[1] == '\xFF'));
    if (utf16) {
        pontos = decodificar_utf16(b, b[0] == '\xFF');
    } else if (valido(b)) {
        char32_t c;
        for (std::size_t i = 0; i < b.size();) {
            i += decodificar_um(b, i, c);
            pontos += c;
        }
    } else {
        for (char byte : b) pontos += static_cast<unsigned char>(byte);
    }
    std::string saida;
    for (std::size_t i = 0; i < pontos.size(); ++i) {
        if (pontos[i] == U'\r') {
            saida += '\n';
            if (i + 1 < pontos.size() && pontos[i + 1] == U'\n') ++i;
        } else {
            anexar(saida, pontos[i]);
        }
    }
    return saida;
}

// One file, rewritten for every input, in the target's own folder.
const std::filesystem::path& arquivo_de_teste() {
    static const std::filesystem::path caminho = pasta_de_teste() / "arquivo.txt";
    return caminho;
}

}  // namespace
}  // namespace vindrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    using namespace vindrel::fuzz;
    const std::string_view bytes(reinterpret_cast<const char*>(dados), tamanho);
    const std::string texto = vindrel::decodificar_texto(std::string(bytes));
    if (!valido(texto)) acusar("texto decodificado não é UTF-8 válido: " + em_hex(texto));
    if (texto.find('\r') != std::string::npos)
        acusar("texto decodificado tem CR: " + em_hex(texto));
    const std::string esperado = decodificar_simples(bytes);
    if (texto != esperado)
        acusar("bytes " + em_hex(bytes) + "\n  decodificar_texto: " + em_hex(texto) +
               "\n  decodificação simples: " + em_hex(esperado));

    gravar(arquivo_de_teste(), bytes);
    const std::string lido = vindrel::ler_arquivo_texto(arquivo_de_teste());
    if (lido != texto)
        acusar("ler_arquivo_texto difere de decodificar_texto nos bytes " + em_hex(bytes));

    // The block reader, with blocks of 1 to 8 bytes, so that characters, CR LF and the UTF-8
    // decoded in place are cut at every place; in buffers kept from the inputs before, as the
    // command line keeps them from one file to the next (made for other sizes and encodings).
    static vindrel::buffers_leitura buffers;
    const std::size_t bloco = tamanho > 0 ? 1 + dados[tamanho - 1] % 8 : 1;
    std::string juntos;
    vindrel::ler_arquivo_texto_em_blocos(
        arquivo_de_teste(), [&](std::string_view b, bool) { juntos += b; }, [&] { juntos.clear(); },
        bloco, &buffers);
    if (juntos != texto)
        acusar("ler_arquivo_texto_em_blocos (blocos de " + std::to_string(bloco) +
               ") difere de decodificar_texto nos bytes " + em_hex(bytes));
    return 0;
}
