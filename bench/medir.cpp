// vindrel-bench: how fast the encoder counts, in one thread. For each encoding: the time of its
// first use (in a fresh process), and MB/s of codificacao::contar on English prose, C source,
// multilingual text and the long inputs of the count fixtures. Not a test: prints a report.
//
//   vindrel-bench [--limite-mb N] [--repeticoes N] [--codificacoes a,b,...] [--sem-longos]
//                 [--fixtures PASTA] [--gravar-corpus PASTA]
//
// --gravar-corpus writes the corpora and the long inputs as files, with this program's counts in
// contagens.tsv, and exits: tools/medir_referencia.mjs then measures the reference encoder on the
// same text and checks the counts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__unix__)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "bench/argumentos.h"
#include "bench/corpus.h"
#include "encoder/codificacao.h"
#include "encoder/modelos.h"
#include "tests/apoio/fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace fx = vindrel::fixtures;
using vindrel::bench::corpus;

// The defaults describe a full run. Setting gravar_corpus switches executar to writing files
// instead of measuring.
struct opcoes {
    std::size_t limite_mb = 4;
    int repeticoes = 5;
    std::vector<std::string> codificacoes{vindrel::nomes_codificacoes().begin(),
                                          vindrel::nomes_codificacoes().end()};
    bool longos = true;
    fs::path fixtures = VINDREL_FIXTURES;
    std::optional<fs::path> gravar_corpus;
};

// Empty parts between commas are kept, but a trailing comma adds none: "a,,b" gives "a", "" and
// "b", while "a," gives just "a". An empty string gives an empty list.
std::vector<std::string> separar_virgulas(std::string_view s) {
    std::vector<std::string> partes;
    while (!s.empty()) {
        const auto v = s.find(',');
        partes.emplace_back(s.substr(0, v));
        s = v == std::string_view::npos ? std::string_view{} : s.substr(v + 1);
    }
    return partes;
}

opcoes ler_opcoes(int argc, char** argv) {
    opcoes o;
    ler_argumentos(argc, argv, [&](std::string_view a, auto& valor) {
        if (a == "--limite-mb")
            o.limite_mb = std::stoul(valor());
        else if (a == "--repeticoes")
            o.repeticoes = std::max(1, std::stoi(valor()));
        else if (a == "--codificacoes")
            o.codificacoes = separar_virgulas(valor());
        else if (a == "--sem-longos")
            o.longos = false;
        else if (a == "--fixtures")
            o.fixtures = valor();
        else if (a == "--gravar-corpus")
            o.gravar_corpus = fs::path(valor());
        else
            throw std::invalid_argument("opção desconhecida: " + std::string(a));
    });
    return o;
}

// Milliseconds to obtain an encoding and count one character with it, the program's first use.
double medir_primeiro_uso(const std::string& nome) {
    // Both the lookup and the count are inside the timed span, so work put off until the first
    // count is included. The figure means a first use just when nothing in this process has used
    // the encoding's data before.
    const auto t0 = std::chrono::steady_clock::now();
    const std::size_t n = vindrel::obter_codificacao(nome).contar("a");
    const auto t1 = std::chrono::steady_clock::now();
    if (n != 1) throw std::runtime_error(nome + ": \"a\" não deu 1 token");
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// The same in a child process, so that nothing is loaded yet (encodings that share rank data
// would otherwise look free). Falls back to this process where there is no fork().
double medir_carregamento(const std::string& nome) {
#if defined(__unix__)
    int canal[2];
    if (pipe(canal) == 0) {
        // Empties the stdout buffer before the fork, otherwise the child would start with a copy
        // of any pending text.
        std::fflush(stdout);
        const pid_t filho = fork();
        if (filho == 0) {
            close(canal[0]);
            // -1 stands for "no measurement". If the encoding fails in the child, the parent
            // receives -1 and measures again in its own process, where the exception can reach
            // main.
            double ms = -1;
            try {
                ms = medir_primeiro_uso(nome);
            } catch (...) {
            }
            const ssize_t escrito = write(canal[1], &ms, sizeof ms);
            // _exit leaves without running the exit handlers or flushing the stdio buffers
            // inherited from the parent.
            _exit(escrito == sizeof ms ? 0 : 1);
        }
        // The parent has to close its copy of the write end: while it stayed open, a child that
        // died without writing would leave read() waiting for ever.
        close(canal[1]);
        double ms = -1;
        if (filho > 0) {
            if (read(canal[0], &ms, sizeof ms) != sizeof ms) ms = -1;
            // Collects the child, so that none is left as a zombie while the next encoding is
            // measured.
            waitpid(filho, nullptr, 0);
        }
        close(canal[0]);
        if (ms >= 0) return ms;
    }
#endif
    return medir_primeiro_uso(nome);
}

struct medida {
    std::size_t tokens = 0;
    double mb_s = 0;      // median over the repetitions, wall-clock time
    double mb_s_cpu = 0;  // the same with the process's CPU time
};

// Sorts its own copy, so the caller's order is kept. The list must not be empty. With an even
// number of values the upper of the middle two is returned: for 1, 2, 3, 4 that is v[2], 3.
double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

medida medir_contagem(const vindrel::codificacao& cod, std::string_view texto, int repeticoes) {
    std::vector<double> relogio, cpu;
    medida m;
    for (int r = 0; r < repeticoes; ++r) {
        // The CPU clock is read outside the wall-clock readings, so the wall-clock span covers
        // little more than the count itself.
        const std::clock_t c0 = std::clock();
        const auto t0 = std::chrono::steady_clock::now();
        const std::size_t n = cod.contar(texto);
        const auto t1 = std::chrono::steady_clock::now();
        const std::clock_t c1 = std::clock();
        // The first repetition sets the expected count. A later one that differs stops the whole
        // run, since the speeds would then belong to different results.
        if (r > 0 && n != m.tokens) throw std::runtime_error("contagem mudou entre repetições");
        m.tokens = n;
        const double mb = static_cast<double>(texto.size()) / 1e6;
        // Speed is taken per repetition and the median afterwards: 4,000,000 bytes in 0.05 s give
        // 80 MB/s. The lower bound of 1e-9 s avoids a division by zero when a short text finishes
        // within one clock tick.
        relogio.push_back(mb / std::max(1e-9, std::chrono::duration<double>(t1 - t0).count()));
        cpu.push_back(mb / std::max(1e-9, static_cast<double>(c1 - c0) / CLOCKS_PER_SEC));
    }
    m.mb_s = mediana(relogio);
    m.mb_s_cpu = mediana(cpu);
    return m;
}

void gravar(const fs::path& caminho, std::string_view texto) {
    // Binary mode keeps each LF as one byte, so the file has the same bytes that were counted. An
    // existing file is replaced.
    std::ofstream saida(caminho, std::ios::binary);
    saida.write(texto.data(), static_cast<std::streamsize>(texto.size()));
    if (!saida) throw std::runtime_error("não foi possível gravar " + caminho.string());
}

// Returns 0 when the counts of the long inputs match the fixtures or when it just writes the
// corpus, and 1 when a count differs. Failures leave as exceptions, which main turns into 2.
int executar(const opcoes& o) {
    // Loading first, before this process touches any encoding.
    std::vector<std::pair<std::string, double>> carregamentos;
    // A forked child inherits the memory of this process, so an encoding already used here would
    // look loaded in the child too. Writing the corpus prints no timings and skips this step.
    if (!o.gravar_corpus)
        for (const auto& nome : o.codificacoes)
            carregamentos.emplace_back(nome, medir_carregamento(nome));

    // Decimal megabytes, as in the speeds: the default of 4 gives 4,000,000 bytes per corpus.
    const std::size_t limite = o.limite_mb * 1000 * 1000;
    std::vector<corpus> corpora;
    corpora.push_back(vindrel::bench::montar_prosa_inglesa(limite));
    corpora.push_back(vindrel::bench::montar_codigo_fonte(limite));
    corpora.push_back(vindrel::bench::montar_multilingue(limite));
    corpora.push_back(vindrel::bench::montar_portugues(limite));

    std::vector<fx::entrada_longa> longos;
    if (o.longos) longos = fx::ler_entradas_longas(o.fixtures / "longos.tsv");
    // The fixtures can have several rows for one input, one per encoding. Each name is kept once,
    // in file order, so that its text is generated and measured as a single input.
    std::vector<std::string> nomes_longos;
    for (const auto& e : longos)
        if (std::find(nomes_longos.begin(), nomes_longos.end(), e.nome) == nomes_longos.end())
            nomes_longos.push_back(e.nome);
    auto gerar_longo = [&](const std::string& nome) {
        // The result of find_if is dereferenced without a test, so nome must come from
        // nomes_longos. The first row with that name supplies the generator and its parameters for
        // all encodings.
        const auto& e = *std::find_if(longos.begin(), longos.end(),
                                      [&](const auto& x) { return x.nome == nome; });
        return fx::gerar_entrada_longa(e.gerador, e.parametros);
    };

    if (o.gravar_corpus) {
        fs::create_directories(*o.gravar_corpus);
        // With this program's counts, which tools/medir_referencia.mjs checks.
        std::string contagens = "# arquivo\tcodificacao\tcontagem (vindrel)\n";
        auto gravar_com_contagens = [&](const std::string& nome, const std::string& texto) {
            gravar(*o.gravar_corpus / (nome + ".txt"), texto);
            // One row for each pair of text and encoding, using the counts made here and not those
            // stored in the fixtures.
            for (const auto& cod : o.codificacoes)
                contagens += nome + ".txt\t" + cod + "\t" +
                             std::to_string(vindrel::obter_codificacao(cod).contar(texto)) + "\n";
        };
        for (const auto& c : corpora) gravar_com_contagens(c.nome, c.texto);
        for (const auto& nome : nomes_longos) gravar_com_contagens(nome, gerar_longo(nome));
        gravar(*o.gravar_corpus / "contagens.tsv", contagens);
        std::printf("Corpus gravado em %s\n", o.gravar_corpus->string().c_str());
        return 0;
    }

    std::printf("vindrel-bench: uma thread; MB = 10^6 bytes; mediana de %d repetições\n\n",
                o.repeticoes);
    std::printf("Primeiro uso de cada codificação (processo novo):\n");
    for (const auto& [nome, ms] : carregamentos) {
        std::printf("  %-14s %8.2f ms\n", nome.c_str(), ms);
    }

    std::printf("\nCorpora:\n");
    for (const auto& c : corpora)
        std::printf("  %-12s %9zu bytes de %zu arquivos: %s\n", c.nome.c_str(), c.texto.size(),
                    c.arquivos, c.origem.c_str());

    std::printf("\n%-18s %-14s %10s %10s %9s %11s\n", "entrada", "codificacao", "bytes", "tokens",
                "MB/s", "MB/s (CPU)");
    // Goals are judged on CPU time (wall-clock time also counts whatever else the machine runs)
    // and as ratios within this run: a long input against English prose in the same encoding.
    std::map<std::string, double> prosa_por_codificacao;
    // Starting value larger than a real ratio. If it is still there at the end, no long input
    // could be compared and the goal's line is left out, as with --sem-longos.
    double pior_razao_longo = 1e300;
    std::string onde_pior_longo;
    for (const auto& c : corpora)
        for (const auto& nome : o.codificacoes) {
            const medida m =
                medir_contagem(vindrel::obter_codificacao(nome), c.texto, o.repeticoes);
            std::printf("%-18s %-14s %10zu %10zu %9.1f %11.1f\n", c.nome.c_str(), nome.c_str(),
                        c.texto.size(), m.tokens, m.mb_s, m.mb_s_cpu);
            // The base for the ratios below, so the corpora have to be measured before the long
            // inputs.
            if (c.nome == "prosa_en") prosa_por_codificacao[nome] = m.mb_s_cpu;
        }

    bool longos_conferem = true;
    for (const auto& nome_longo : nomes_longos) {
        const std::string texto = gerar_longo(nome_longo);
        for (const auto& nome : o.codificacoes) {
            const auto e = std::find_if(longos.begin(), longos.end(), [&](const auto& x) {
                return x.nome == nome_longo && x.codificacao == nome;
            });
            const medida m = medir_contagem(vindrel::obter_codificacao(nome), texto, o.repeticoes);
            // An encoding with no row for this input counts as a mismatch as well, and so affects
            // the exit code.
            const bool confere = e != longos.end() && e->contagem == m.tokens;
            std::printf("%-18s %-14s %10zu %10zu %9.1f %11.1f%s\n", nome_longo.c_str(),
                        nome.c_str(), texto.size(), m.tokens, m.mb_s, m.mb_s_cpu,
                        confere ? "" : "  <- difere da fixture");
            // A prose speed of 0, which an empty corpus gives, is passed over to avoid dividing by
            // it. Otherwise 30 MB/s against 80 MB/s of prose is 0.38 and meets the goal of 1/3,
            // while 20 against 80 is 0.25 and does not. The lowest ratio is kept with the input
            // and encoding it came from.
            const auto prosa = prosa_por_codificacao.find(nome);
            if (prosa != prosa_por_codificacao.end() && prosa->second > 0 &&
                m.mb_s_cpu / prosa->second < pior_razao_longo) {
                pior_razao_longo = m.mb_s_cpu / prosa->second;
                onde_pior_longo = nome_longo + " " + nome;
            }
            longos_conferem = longos_conferem && confere;
        }
    }

    double pior_carregamento = 0;
    for (const auto& [nome, ms] : carregamentos)
        pior_carregamento = std::max(pior_carregamento, ms);
    // Missing a speed goal changes the printed word but not the exit code, which depends on the
    // counts.
    auto marca = [](bool ok) { return ok ? "ok" : "ABAIXO"; };
    std::printf("\nMetas (MB/s pelo tempo de CPU, razões nesta mesma execução):\n");
    if (pior_razao_longo < 1e300)
        std::printf(
            "  entradas longas >= 1/3 da prosa_en na mesma codificação: %s (menor: %.2f, %s)\n",
            marca(pior_razao_longo >= 1.0 / 3), pior_razao_longo, onde_pior_longo.c_str());
    std::printf("  primeiro uso < 50 ms: %s (maior: %.2f ms)\n", marca(pior_carregamento < 50),
                pior_carregamento);
    if (!longos_conferem) std::printf("Contagens das entradas longas diferem das fixtures.\n");
    return longos_conferem ? 0 : 1;
}

}  // namespace

// Bad options arrive here as exceptions too, so exit code 2 means that the run did not finish, as
// opposed to 1 for counts that differ.
int main(int argc, char** argv) {
    try {
        return executar(ler_opcoes(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vindrel-bench: %s\n", e.what());
        return 2;
    }
}
