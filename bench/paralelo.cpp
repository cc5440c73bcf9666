// vindrel-paralelo: what the counts on several threads and in blocks gain and cost. Not a test.
//
//   vindrel-paralelo [-m MODELO] [--linhas N] [--repeticoes R] [--fatia BYTES] ARQUIVO
//       Counts the file (valid UTF-8, read whole) in slices on one thread and on N (all hardware
//       threads by default), alternating, R times each (3 by default); prints the median
//       wall-clock and CPU times, the speedup, and checks that both counts equal the count in one
//       piece. The slices are those codificacao::contar() would use, unless --fatia is given.
//   vindrel-paralelo --fluxo [-m MODELO] [--bloco BYTES]
//       Counts standard input as the command-line counter counts a large file: blocks of BYTES
//       (1 MiB by default) given to contagem_em_fluxo. Prints the count and the bytes read; run it
//       under /usr/bin/time -v to see its peak memory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/argumentos.h"
#include "counting/contagem.h"
#include "encoder/codificacao.h"
#include "encoder/contagem_paralela.h"
#include "encoder/modelos.h"

namespace {

using namespace vindrel;

struct opcoes {
    std::string modelo = "gpt-4";
    unsigned linhas = linhas_disponiveis();
    int repeticoes = 3;
    std::size_t fatia = 0;  // as codificacao::contar() chooses
    std::size_t bloco = std::size_t{1} << 20;
    bool fluxo = false;
    std::string arquivo;
};

opcoes ler_opcoes(int argc, char** argv) {
    opcoes o;
    ler_argumentos(argc, argv, [&](std::string_view a, auto& valor) {
        if (a == "-m")
            o.modelo = valor();
        else if (a == "--linhas")
            o.linhas = static_cast<unsigned>(std::stoul(valor()));
        else if (a == "--repeticoes")
            o.repeticoes = std::max(1, std::stoi(valor()));
        else if (a == "--fatia")
            o.fatia = std::stoul(valor());
        else if (a == "--bloco")
            o.bloco = std::max<std::size_t>(1, std::stoul(valor()));
        else if (a == "--fluxo")
            o.fluxo = true;
        else if (!a.empty() && a[0] != '-' && o.arquivo.empty())
            o.arquivo = a;
        else
            throw std::invalid_argument("argumento desconhecido: " + std::string(a));
    });
    if (!o.fluxo && o.arquivo.empty()) throw std::invalid_argument("falta o arquivo");
    return o;
}

const codificacao& codificacao_de(const std::string& modelo) {
    try {
        return codificacao_para_modelo(modelo);
    } catch (const modelo_desconhecido&) {
        return obter_codificacao("cl100k_base");
    }
}

double segundos_cpu() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

struct medida {
    double parede = 0, cpu = 0;
    std::size_t contagem = 0;
};

template <class Contar>
medida medir(Contar&& contar) {
    const auto inicio = std::chrono::steady_clock::now();
    const double cpu = segundos_cpu();
    medida m;
    m.contagem = contar();
    m.cpu = segundos_cpu() - cpu;
    m.parede = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    return m;
}

double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int comparar_linhas(const opcoes& o) {
    std::ifstream entrada(o.arquivo, std::ios::binary);
    if (!entrada) throw std::runtime_error("não abre " + o.arquivo);
    const std::string texto{std::istreambuf_iterator<char>(entrada), {}};
    const codificacao& c = codificacao_de(o.modelo);
    const std::size_t inteira = c.contar_utf8_valido(texto);
    const std::size_t fatia = o.fatia ? o.fatia : tamanho_fatia_para(texto.size(), o.linhas);

    std::vector<double> parede[2], cpu[2];
    bool iguais = true;
    for (int r = 0; r < o.repeticoes; ++r) {
        for (int k = 0; k < 2; ++k) {
            const unsigned linhas = k == 0 ? 1 : o.linhas;
            const medida m = medir([&] { return contar_em_fatias(c, texto, fatia, linhas); });
            parede[k].push_back(m.parede);
            cpu[k].push_back(m.cpu);
            iguais = iguais && m.contagem == inteira;
        }
    }
    const double mb = static_cast<double>(texto.size()) / 1e6;
    std::printf("%s, %s: %.1f MB, %zu tokens; fatias de %zu bytes, mediana de %d\n",
                o.arquivo.c_str(), std::string(c.nome()).c_str(), mb, inteira, fatia, o.repeticoes);
    for (int k = 0; k < 2; ++k)
        std::printf("  %2u linha(s): %7.3f s (%6.1f MB/s), CPU %7.3f s\n", k == 0 ? 1 : o.linhas,
                    mediana(parede[k]), mb / mediana(parede[k]), mediana(cpu[k]));
    std::printf("  aceleração: %.2fx; contagens %s\n", mediana(parede[0]) / mediana(parede[1]),
                iguais ? "iguais" : "DIFERENTES");
    return iguais ? 0 : 1;
}

int contar_entrada_em_blocos(const opcoes& o) {
    std::vector<char> bloco(o.bloco);
    contagem_em_fluxo fluxo(o.modelo);
    std::size_t bytes = 0;
    for (std::size_t lidos; (lidos = std::fread(bloco.data(), 1, bloco.size(), stdin)) > 0;) {
        fluxo.acrescentar(std::string_view(bloco.data(), lidos));
        bytes += lidos;
    }
    if (std::ferror(stdin)) throw std::runtime_error("erro ao ler a entrada");
    std::printf("%zu tokens em %zu bytes\n", fluxo.concluir(), bytes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const opcoes o = ler_opcoes(argc, argv);
        return o.fluxo ? contar_entrada_em_blocos(o) : comparar_linhas(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vindrel-paralelo: %s\n", e.what());
        return 2;
    }
}
