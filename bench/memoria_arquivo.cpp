// vindrel-memoria-arquivo: peak memory and speed of the block reader of text files (not a test).
//
//   vindrel-memoria-arquivo [--mb N] [--codificacao utf8|latin1|utf16] [--inteiro] [ARQUIVO]
//
// Without ARQUIVO it writes a file of N MB (2048 by default) of Portuguese prose with CR LF line
// ends in the chosen encoding next to the system's temporary files, reads it and removes it. The
// Latin-1 file is the UTF-8 prose with one byte that is not UTF-8 at its very end, so the reader
// goes through the whole file as UTF-8 before it starts again in Latin-1. It prints the peak
// resident memory of the process (getrusage) and the speed of the block reader, by CPU time, next
// to the speed of one plain fread pass over the same file with the same buffer size, measured in
// the same run. With
// --inteiro it then also reads the file whole (ler_arquivo_texto, as the window does), for its
// speed and memory; that comes after the block reader's peak has been taken.
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "textfile/arquivo_texto.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t tamanho_bloco = std::size_t{4} << 20;

long pico_memoria_kb() {
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    return uso.ru_maxrss;
}

// CPU time of the process, user and system: on a shared machine the wall clock also counts
// whatever else runs.
double segundos_de_cpu() {
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    auto segundos = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
    };
    return segundos(uso.ru_utime) + segundos(uso.ru_stime);
}

std::string em_utf16le(std::string_view utf8) {
    std::string bytes;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char32_t ponto;
        if (c < 0x80) {
            ponto = c;
            i += 1;
        } else if (c < 0xE0) {
            ponto = (char32_t{c} & 0x1F) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
            i += 2;
        } else {
            ponto = (char32_t{c} & 0x0F) << 12 |
                    (char32_t{static_cast<unsigned char>(utf8[i + 1])} & 0x3F) << 6 |
                    (static_cast<unsigned char>(utf8[i + 2]) & 0x3F);
            i += 3;
        }
        bytes += static_cast<char>(ponto & 0xFF);
        bytes += static_cast<char>(ponto >> 8);
    }
    return bytes;
}

void gerar(const fs::path& caminho, std::size_t megabytes, const std::string& codificacao) {
    const std::string linha =
        "A ma\xC3\xA7\xC3\xA3 caiu do p\xC3\xA9 e a a\xC3\xA7\xC3\xA3o do vento levou-a \xC3\xA0 "
        "beira do c\xC3\xB3rrego; ningu\xC3\xA9m viu \xE2\x80\x94 nem o av\xC3\xB4.\r\n";
    std::string trecho;
    while (trecho.size() < (std::size_t{1} << 20)) trecho += linha;
    if (codificacao == "utf16") trecho = em_utf16le(trecho);
    std::FILE* arquivo = std::fopen(caminho.c_str(), "wb");
    if (arquivo == nullptr) throw std::runtime_error("não foi possível criar " + caminho.string());
    std::size_t escritos = 0;
    if (codificacao == "utf16") escritos += std::fwrite("\xFF\xFE", 1, 2, arquivo);
    while (escritos < megabytes << 20)
        escritos += std::fwrite(trecho.data(), 1, trecho.size(), arquivo);
    if (codificacao == "latin1") std::fputc(0xE9, arquivo);
    if (std::fclose(arquivo) != 0) throw std::runtime_error("falha ao gravar " + caminho.string());
}

// One plain pass over the file with a buffer of the block size: the speed of the disk or cache.
double ler_cru(const fs::path& caminho) {
    std::unique_ptr<char[]> bloco(new char[tamanho_bloco]);
    std::FILE* arquivo = std::fopen(caminho.c_str(), "rb");
    if (arquivo == nullptr) throw std::runtime_error("não foi possível abrir " + caminho.string());
    const double inicio = segundos_de_cpu();
    std::size_t total = 0, n;
    while ((n = std::fread(bloco.get(), 1, tamanho_bloco, arquivo)) > 0) total += n;
    const double segundos = segundos_de_cpu() - inicio;
    std::fclose(arquivo);
    return static_cast<double>(total) / 1e6 / segundos;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t megabytes = 2048;
    std::string codificacao = "utf8";
    bool inteiro = false;
    fs::path caminho;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--mb" && i + 1 < argc) {
            megabytes = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--codificacao" && i + 1 < argc) {
            codificacao = argv[++i];
        } else if (arg == "--inteiro") {
            inteiro = true;
        } else if (!arg.empty() && arg[0] != '-') {
            caminho = arg;
        } else {
            std::fprintf(
                stderr,
                "uso: %s [--mb N] [--codificacao utf8|latin1|utf16] [--inteiro] [ARQUIVO]\n",
                argv[0]);
            return 2;
        }
    }
    try {
        const bool gerado = caminho.empty();
        if (gerado) {
            caminho = fs::temp_directory_path() /
                      ("vindrel-memoria-" + std::to_string(::getpid()) + ".txt");
            gerar(caminho, megabytes, codificacao);
        }
        const std::uintmax_t tamanho = fs::file_size(caminho);
        const long memoria_antes = pico_memoria_kb();
        const double cru = ler_cru(caminho);

        std::size_t blocos = 0, texto = 0, maior = 0, passadas = 1;
        const double inicio = segundos_de_cpu();
        vindrel::ler_arquivo_texto_em_blocos(
            caminho,
            [&](std::string_view bloco, bool) {
                ++blocos;
                texto += bloco.size();
                if (bloco.size() > maior) maior = bloco.size();
            },
            [&] {
                blocos = texto = maior = 0;
                ++passadas;
            },
            tamanho_bloco);
        const double segundos = segundos_de_cpu() - inicio;
        const long memoria_pico = pico_memoria_kb();
        double segundos_inteiro = 0;
        std::size_t texto_inteiro = 0;
        if (inteiro) {
            const double antes = segundos_de_cpu();
            texto_inteiro = vindrel::ler_arquivo_texto(caminho).size();
            segundos_inteiro = segundos_de_cpu() - antes;
        }
        if (gerado) fs::remove(caminho);

        const double mbs = static_cast<double>(tamanho) / 1e6 / segundos;
        std::printf("arquivo: %s (%.1f MB%s)\n", caminho.c_str(),
                    static_cast<double>(tamanho) / 1e6,
                    gerado ? (", " + codificacao + ", gerado").c_str() : "");
        std::printf("texto entregue: %.1f MB em %zu blocos (maior: %zu bytes)\n",
                    static_cast<double>(texto) / 1e6, blocos, maior);
        std::printf("leitura em blocos: %.2f s de CPU, %.0f MB/s do arquivo (%zu %s)\n", segundos,
                    mbs, passadas, passadas == 1 ? "passada" : "passadas");
        std::printf("fread cru, uma passada: %.0f MB/s de CPU; razão blocos/cru: %.2f\n", cru,
                    mbs / cru);
        std::printf("memória residente: pico %.1f MB (antes da leitura: %.1f MB)\n",
                    static_cast<double>(memoria_pico) / 1024,
                    static_cast<double>(memoria_antes) / 1024);
        if (inteiro) {
            std::printf("leitura inteira: %.2f s de CPU, %.0f MB/s, %s texto; pico %.1f MB\n",
                        segundos_inteiro, static_cast<double>(tamanho) / 1e6 / segundos_inteiro,
                        texto_inteiro == texto ? "mesmo" : "OUTRO",
                        static_cast<double>(pico_memoria_kb()) / 1024);
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
