// Counting in slices (several threads) and in a stream of blocks must give exactly the count of
// the whole text in one thread. The texts are the fixture cases (contractions, runs of spaces and
// line breaks, numbers, CJK, emoji, marks, CR LF, special-token spellings...) and a table of
// texts built around the places where the text may be cut; every place is tried.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "encoder/codificacao.h"
#include "encoder/contagem_paralela.h"
#include "encoder/modelos.h"
#include "encoder/pretokenizador.h"
#include "tests/apoio/fixtures.h"
#include "unicode/utf8.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace vindrel {
namespace {

namespace fx = fixtures;

const std::filesystem::path pasta_fixtures{VINDREL_FIXTURES};

// Texts around the rule for cuts: white space of every kind before and after a space or a line
// feed, '/' after a line feed (o200k's punctuation runs take it), marks and contractions next to
// the cut, CR LF, line separators, letters against digits.
const char* const textos_de_corte[] = {
    "x\xe3\x80\x80  y",      // ideographic space, then two spaces
    "x\xc2\xa0 \xc2\xa0 y",  // no-break spaces around a space
    "a\xc2\x85  b",          // NEL
    "a\xe2\x80\xaf  b\xe2\x81\x9f  c\xe1\x9a\x80  d\xe2\x80\x8a  e\xe2\x80\xa8  f",
    "a\n/b .\n/x !\n//y\n/",     // '/' after a line feed
    "a\n\nb\n\n\nc \n d\n \ne",  // line feeds in runs, with spaces
    "it' s it 's it's\nit\n's I'M you'LL we'\nre",
    "123 456\n789 1234567 12\n3",
    "x\r\ny\r\n z \r\n\r\nw",
    "x\n\xe2\x80\xa8y\xe2\x80\xa8\nz",  // line separator next to a line feed
    "\xc3\xa9\ny \xc3\xa9 \xc3\xa9\n\xc3\xa9",
    "\xe6\x97\xa5\xe6\x9c\xac\n\xe8\xaa\x9e \xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88\n\xe3\x80\x82",
    "a\n\xcc\x81"
    "b \xcc\x81 c\xcc\x81 d",  // combining acute after a line feed and a space
    "\n a\t b\x0b c\x0c d \t e",
    "!\n!\n?? !! .\n, ;\n:",
    "\xf0\x9f\x98\x80 \xf0\x9f\x98\x80\n\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 x",
    " leading space\nand trailing space \nand line\n",
    "CamelCase Words\nHELLO'S World's\nx",
    // Letters and digits side by side: digit runs grouped in threes, contractions, case changes
    // (o200k), a space or a mark before the letters, letters other than ASCII next to digits.
    "abc1234567def89x0 y1'sZ 2'S3 a1\n2b",
    "QmFzZTY0IGRlIDEyMzQ1Njc4OQ==aGVsbG8gd29ybGQ0NTY3ODk=+/9Az",
    "HelloWORLD42worldWide7UP9\xc3\xa9"
    "1\xc3\xa9"
    "a2\xcc\x81"
    "3",
    "0x1F2e3D4c v2.10.3rc1 id=a1b2c3d4e5f6 !1a?2b",
};

// Every fixture case and every text of the table above; also each fixture case followed by the
// next one, joined in turn by a space, a line feed and nothing.
std::vector<std::string> textos_dificeis() {
    static const std::vector<std::string> textos = [] {
        std::vector<std::string> t(std::begin(textos_de_corte), std::end(textos_de_corte));
        const auto casos = fx::ler_contagens(pasta_fixtures / "contagens.tsv");
        const char* const juntas[] = {" ", "\n", ""};
        for (std::size_t i = 0; i < casos.size(); ++i) {
            t.push_back(casos[i].texto);
            if (i + 1 < casos.size())
                t.push_back(casos[i].texto + juntas[i % 3] + casos[i + 1].texto);
        }
        return t;
    }();
    return textos;
}

// Every slice size is tried up to this text length; longer texts get the sizes below (1 cuts
// them at every place). Every place of a block end is tried in the shorter texts.
constexpr std::size_t todos_os_tamanhos_ate = 300;
const std::size_t tamanhos_em_texto_longo[] = {1, 16, 256, 4096};
constexpr std::size_t blocos_em_todo_lugar_ate = 200;

class por_codificacao : public ::testing::TestWithParam<std::string_view> {};

INSTANTIATE_TEST_SUITE_P(Todas, por_codificacao, ::testing::ValuesIn(nomes_codificacoes()),
                         [](const auto& p) { return std::string(p.param); });

// The rule itself: at every place where it allows a cut, the two sides count the whole.
// (The longer texts are cut at all these places at once by the slices of one byte below.)
TEST_P(por_codificacao, CadaCorteSeguroPreservaAContagem) {
    const codificacao& c = obter_codificacao(GetParam());
    std::size_t cortes = 0;
    for (const std::string& texto : textos_dificeis()) {
        if (texto.size() > 1200) continue;
        const std::size_t inteiro = c.contar(texto);
        for (std::size_t p = 0; p <= texto.size(); ++p) {
            if (!corte_seguro(texto, p)) continue;
            ++cortes;
            const std::string_view v(texto);
            ASSERT_EQ(c.contar(v.substr(0, p)) + c.contar(v.substr(p)), inteiro)
                << "corte em " << p << " de " << fx::mostrar_texto(texto);
        }
    }
    EXPECT_GT(cortes, 1500u);  // the texts do offer places to cut
}

TEST_P(por_codificacao, FatiasDeQualquerTamanhoContamOMesmo) {
    const codificacao& c = obter_codificacao(GetParam());
    for (const std::string& texto : textos_dificeis()) {
        const std::size_t esperado = c.contar_utf8_valido(texto);
        std::vector<std::size_t> tamanhos(std::begin(tamanhos_em_texto_longo),
                                          std::end(tamanhos_em_texto_longo));
        if (texto.size() <= todos_os_tamanhos_ate) {
            tamanhos.resize(texto.size() + 1);
            std::iota(tamanhos.begin(), tamanhos.end(), 1);
        }
        for (const std::size_t tamanho : tamanhos) {
            // One thread and three: the same slices, handed out in a different order.
            const unsigned linhas = tamanho % 4 == 1 ? 3 : 1;
            ASSERT_EQ(contar_em_fatias(c, texto, tamanho, linhas), esperado)
                << "fatias de " << tamanho << ", " << linhas
                << " linha(s): " << fx::mostrar_texto(texto);
        }
    }
}

TEST_P(por_codificacao, FluxoCortadoEmQualquerByteContaOMesmo) {
    const codificacao& c = obter_codificacao(GetParam());
    for (const std::string& texto : textos_dificeis()) {
        if (texto.size() > blocos_em_todo_lugar_ate) continue;  // cut at every place above
        const std::size_t esperado = c.contar(texto);
        const std::string_view v(texto);
        // Slices of one byte and a count at every block: every block end is tried as a place
        // to count up to, also those inside a character. Every other time the second block is
        // said to be the last, and is counted to its end at once.
        contador_fluxo fluxo(c, 1, 1);
        for (std::size_t p = 0; p <= texto.size(); ++p) {
            fluxo.acrescentar(v.substr(0, p));
            fluxo.acrescentar(v.substr(p), p % 2 == 0);
            ASSERT_EQ(fluxo.concluir(), esperado)
                << "blocos cortados em " << p << ": " << fx::mostrar_texto(texto);
        }
        for (std::size_t bloco : {1u, 2u, 3u, 5u, 7u, 64u}) {
            contador_fluxo em_blocos(c, 2, 1);  // threads: see the long texts
            for (std::size_t p = 0; p < texto.size(); p += bloco)
                em_blocos.acrescentar(v.substr(p, bloco));
            ASSERT_EQ(em_blocos.concluir(), esperado)
                << "blocos de " << bloco << ": " << fx::mostrar_texto(texto);
        }
    }
}

// A text long enough for contar() itself to take the parallel path, made of all the
// hard texts; and the fixture's long inputs, counted in small slices on four threads.
TEST_P(por_codificacao, TextosLongosEmVariasLinhas) {
    const codificacao& c = obter_codificacao(GetParam());
    std::string longo;
    while (longo.size() < limiar_contagem_paralela + limiar_contagem_paralela / 4)
        for (const std::string& texto : textos_dificeis()) (longo += texto) += '\n';
    const std::size_t esperado = c.contar_utf8_valido(longo);
    EXPECT_EQ(c.contar(longo), esperado);
    EXPECT_EQ(contar_em_fatias(c, longo, 4000, 4), esperado);
    for (const auto tipo : {contador_fluxo::entrada::bytes, contador_fluxo::entrada::utf8_valido}) {
        contador_fluxo fluxo(c, 4096, 4, tipo);
        for (std::size_t p = 0; p < longo.size(); p += 100'003)
            fluxo.acrescentar(std::string_view(longo).substr(p, 100'003));
        EXPECT_EQ(fluxo.concluir(), esperado);
    }

    static const auto entradas = fx::ler_entradas_longas(pasta_fixtures / "longos.tsv");
    for (const auto& e : entradas) {
        if (e.codificacao != GetParam()) continue;
        const std::string texto = fx::gerar_entrada_longa(e.gerador, e.parametros);
        EXPECT_EQ(contar_em_fatias(c, texto, 1000, 4), e.contagem) << e.nome;
    }
}

// A large block that follows pending text is joined to it up to the block's first place where the
// text may be cut, and the rest is counted where it is. Here that place comes late or never: runs
// with no place to cut (white space, punctuation, ideographs) longer than the first head looked
// at, and longer than a slice, across block boundaries of every kind.
TEST_P(por_codificacao, BlocoGrandeDepoisDeTextoPendente) {
    const codificacao& c = obter_codificacao(GetParam());
    auto repetir = [](std::string_view trecho, std::size_t vezes) {
        std::string r;
        for (std::size_t i = 0; i < vezes; ++i) r += trecho;
        return r;
    };
    const std::string palavras = repetir("uma palavra e outra, ", 300);
    const std::string textos[] = {
        palavras + repetir(" ", 20000) + "fim " + palavras,
        palavras + "a" + repetir("!", 20000) + " b " + palavras,
        palavras + repetir("\xe4\xb8\xad", 10000) + "\n" + palavras,
        repetir(palavras + repetir("\n ", 3000), 3),
    };
    for (const std::string& texto : textos) {
        const std::size_t esperado = c.contar(texto);
        for (const std::size_t fatia : {1000u, 8192u, 40000u}) {
            for (const std::size_t bloco : {fatia, 3 * fatia + 1, std::size_t{10007}}) {
                for (const unsigned linhas : {1u, 3u}) {
                    contador_fluxo fluxo(c, fatia, linhas);
                    if (linhas > 1) fluxo.esperar_texto(texto.size());  // threads made first
                    for (std::size_t p = 0; p < texto.size(); p += bloco)
                        fluxo.acrescentar(std::string_view(texto).substr(p, bloco),
                                          p + bloco >= texto.size());
                    ASSERT_EQ(fluxo.concluir(), esperado)
                        << "fatias de " << fatia << ", blocos de " << bloco << ", " << linhas
                        << " linha(s), texto de " << texto.size() << " bytes";
                }
            }
        }
    }
}

// The first invalid byte of the whole text is reported, whichever slice or block holds it and
// whichever thread meets it first.
TEST(ContagemParalela, Utf8InvalidoNaPosicaoDoTextoInteiro) {
    const codificacao& c = obter_codificacao("cl100k_base");
    std::string base;
    while (base.size() < 2 * limiar_contagem_paralela)
        base += "Contando tokens em 12 linhas, com pontuacao e espacos  duplos.\n";
    struct caso {
        const char* nome;
        std::size_t posicao;  // where the bad bytes go (replacing as many bytes)
        std::string bytes;
        std::size_t segundo;  // another bad byte after the first, or 0
    };
    const std::size_t n = base.size();
    const caso casos[] = {
        {"byte solto no início", 3, "\xff", 0},
        {"continuação solta no meio", n / 2, "\x80", 0},
        {"sequência curta antes de espaço", n - 40, "\xe3\x80", 0},
        {"dois erros: o primeiro conta", n / 3, "\xc0", n - 10},
        {"caractere cortado no fim", n - 2, "\xf0\x9f", 0},
    };
    for (const caso& k : casos) {
        std::string texto = base;
        texto.replace(k.posicao, k.bytes.size(), k.bytes);
        if (k.segundo) texto[k.segundo] = '\xff';
        const std::size_t esperado = k.posicao;
        ASSERT_EQ(encontrar_utf8_invalido(texto), esperado) << k.nome;
        auto posicao_do_erro = [](auto&& contar) -> std::size_t {
            try {
                contar();
            } catch (const erro_utf8& e) {
                return e.posicao();
            }
            return 0;
        };
        EXPECT_EQ(posicao_do_erro([&] { c.contar(texto); }), esperado) << k.nome;
        EXPECT_EQ(posicao_do_erro([&] { contar_em_fatias_verificando(c, texto, 997, 4, 1000); }),
                  esperado + 1000)
            << k.nome;
        EXPECT_EQ(posicao_do_erro([&] {
                      contador_fluxo fluxo(c, 4093, 4);
                      for (std::size_t p = 0; p < texto.size(); p += 4099)
                          fluxo.acrescentar(std::string_view(texto).substr(p, 4099));
                      fluxo.concluir();
                  }),
                  esperado)
            << k.nome;
    }
}

#if defined(__linux__)
// Threads of this process, as the system counts them.
std::size_t linhas_do_processo() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& t : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// A paragraph pays for no thread, even when its size is announced; a text of several slices gets
// its helpers (kept until the counter goes) when announced, before any block arrives: two made at
// once, the others by the second of them, in the background.
TEST(ContagemParalela, SoTextoDeVariasFatiasCriaLinhas) {
    const codificacao& c = obter_codificacao("cl100k_base");
    const std::size_t antes = linhas_do_processo();
    {
        contador_fluxo fluxo(c, tamanho_fatia_padrao, 4);
        const std::string paragrafo = "Um parágrafo curto, contado num arquivo pequeno.\n";
        fluxo.esperar_texto(paragrafo.size());
        fluxo.acrescentar(paragrafo, true);
        EXPECT_EQ(fluxo.concluir(), c.contar(paragrafo));
        EXPECT_EQ(linhas_do_processo(), antes);
    }
    {
        contador_fluxo fluxo(c, tamanho_fatia_padrao, 4);
        fluxo.esperar_texto(std::size_t{8} << 20);
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (linhas_do_processo() < antes + 3 && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(linhas_do_processo(), antes + 3);
    }
    EXPECT_EQ(linhas_do_processo(), antes);
}

// A helper is started away from its maker's processor, and then gets back every processor its
// maker may run on, so that it is never kept off one for good; a maker held to one processor
// gives its helper just that one. The processors stay as they were for the maker.
TEST(ContagemParalela, AjudanteTerminaLivreNosProcessadoresDoCriador) {
    cpu_set_t originais;
    ASSERT_EQ(sched_getaffinity(0, sizeof originais, &originais), 0);
    cpu_set_t so_um;
    CPU_ZERO(&so_um);
    CPU_SET(sched_getcpu(), &so_um);
    for (const cpu_set_t* criador : {&originais, &so_um}) {
        ASSERT_EQ(sched_setaffinity(0, sizeof *criador, criador), 0);
        for (int vez = 0; vez < 20; ++vez) {
            cpu_set_t do_ajudante;
            CPU_ZERO(&do_ajudante);
            iniciar_ajudante([&] {
                sched_getaffinity(0, sizeof do_ajudante, &do_ajudante);
            }).join();
            EXPECT_TRUE(CPU_EQUAL(&do_ajudante, criador)) << "vez " << vez;
            cpu_set_t do_criador;
            ASSERT_EQ(sched_getaffinity(0, sizeof do_criador, &do_criador), 0);
            EXPECT_TRUE(CPU_EQUAL(&do_criador, criador));
        }
    }
    sched_setaffinity(0, sizeof originais, &originais);
}
#endif

// A team's preparation runs once, on one helper, before that helper's first round; every round,
// the first too (which the helpers made in the background may not have reached yet), runs its
// task on the helpers asked for and on the caller, and returns when all have finished. Teams of
// one helper, of two (the second makes no other) and of more.
TEST(ContagemParalela, EquipePreparaUmaVezERodaCadaRodadaInteira) {
    for (const unsigned ajudantes : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(ajudantes);
        std::atomic<int> preparos = 0, preparos_vistos = 0, execucoes = 0;
        {
            equipe_contagem equipe(ajudantes, [&] { ++preparos; });
            for (int rodada = 1; rodada <= 5; ++rodada) {
                equipe.executar(ajudantes, [&] {
                    preparos_vistos += preparos.load();
                    ++execucoes;
                });
                EXPECT_EQ(execucoes.load(), static_cast<int>(ajudantes + 1) * rodada);
            }
            // Fewer asked for than there are: just those.
            const int antes = execucoes.load();
            equipe.executar(1, [&] { ++execucoes; });
            EXPECT_EQ(execucoes.load(), antes + 2);
        }
        EXPECT_EQ(preparos.load(), 1);
        // Each helper takes part in every round, the first one after its preparation: at least
        // its five tasks saw it done (the others may have run before it).
        EXPECT_GE(preparos_vistos.load(), 5);
    }
}

// Work that the caller of ajudar and the parts it offers share, item by item, each item taken once.
struct trabalho_repartido {
    static constexpr int itens = 3000;
    std::atomic<int> proximo = 0, rodando = 0;
    std::vector<std::atomic<int>> vezes = std::vector<std::atomic<int>>(itens);
    std::vector<std::atomic<int>> partes = std::vector<std::atomic<int>>(8);
    std::atomic<int> partes_no_chamador = 0;
    std::thread::id chamador;

    void fazer() {
        for (int i; (i = proximo.fetch_add(1)) < itens;) {
            ++vezes[static_cast<std::size_t>(i)];
            std::this_thread::sleep_for(std::chrono::microseconds(2));
        }
    }
    std::function<void(unsigned)> parte() {
        return [this](unsigned t) {
            ++rodando;
            ++partes[t];
            if (std::this_thread::get_id() == chamador) ++partes_no_chamador;
            fazer();
            --rodando;
        };
    }
    // Every item done once, no part still running, each offered part run at most once (all of
    // them with `todas`), none outside 1 .. partes - 1, none on the caller's thread unless
    // `no_chamador`.
    void conferir(unsigned oferecidas, bool todas, bool no_chamador = false) const {
        EXPECT_EQ(rodando.load(), 0);
        for (int i = 0; i < itens; ++i) ASSERT_EQ(vezes[static_cast<std::size_t>(i)].load(), 1);
        EXPECT_EQ(partes[0].load(), 0);
        for (unsigned t = 1; t < partes.size(); ++t) {
            if (t >= oferecidas)
                EXPECT_EQ(partes[t].load(), 0) << t;
            else if (todas)
                EXPECT_EQ(partes[t].load(), 1) << t;
            else
                EXPECT_LE(partes[t].load(), 1) << t;
        }
        if (!no_chamador) {
            EXPECT_EQ(partes_no_chamador.load(), 0);
        }
    }
};

// ajudar offers parts to the team's helpers that have nothing to do, from the thread that runs the
// team and from within a round (where the helpers done with the round take them), and returns only
// once the parts taken are done; asked to, it runs those none took itself. A second offer while one
// is open runs every one of its parts on threads of its own; what primeira throws comes out once
// the parts taken are done.
TEST(ContagemParalela, EquipeAjudaComQuemNadaTemAFazer) {
    equipe_contagem equipe(3);
    {
        SCOPED_TRACE("fora de uma rodada");
        trabalho_repartido w;
        w.chamador = std::this_thread::get_id();
        equipe.ajudar(4, w.parte(), [&] { w.fazer(); });
        w.conferir(4, false);
        EXPECT_GT(w.partes[1] + w.partes[2] + w.partes[3], 0);  // 3000 items, 6 ms of them
    }
    {
        SCOPED_TRACE("numa rodada");
        trabalho_repartido w;
        std::atomic<bool> primeiro = true;
        equipe.executar(3, [&] {
            if (!primeiro.exchange(false)) return;
            w.chamador = std::this_thread::get_id();
            equipe.ajudar(4, w.parte(), [&] { w.fazer(); });
            w.conferir(4, false);
        });
        w.conferir(4, false);
    }
    {
        SCOPED_TRACE("duas ofertas ao mesmo tempo");
        trabalho_repartido a, b;
        std::atomic<int> chegada = 0;
        std::atomic<bool> a_aberta = false, b_feita = false;
        equipe.executar(3, [&] {
            const int vez = chegada++;
            if (vez == 0) {
                a.chamador = std::this_thread::get_id();
                equipe.ajudar(3, a.parte(), [&] {
                    a_aberta = true;
                    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                    while (!b_feita && std::chrono::steady_clock::now() < limite)
                        std::this_thread::yield();
                    a.fazer();
                });
            } else if (vez == 1) {
                while (!a_aberta) std::this_thread::yield();
                b.chamador = std::this_thread::get_id();
                equipe.ajudar(3, b.parte(), [&] { b.fazer(); });
                b.conferir(3, true);
                b_feita = true;
            }
        });
        EXPECT_TRUE(b_feita);
        a.conferir(3, false);
    }
    {
        // Parts that must all run (the windows of a long run of one byte): those no helper took
        // run on the caller, after primeira.
        SCOPED_TRACE("todas as partes");
        for (const bool rapida : {true, false}) {
            trabalho_repartido w;
            w.chamador = std::this_thread::get_id();
            equipe.executar(3, [&] {
                if (std::this_thread::get_id() != w.chamador) return;
                equipe.ajudar(
                    6, w.parte(),
                    [&] {
                        if (!rapida) w.fazer();
                    },
                    true);
            });
            if (rapida) w.fazer();
            w.conferir(6, true, true);
        }
    }
    {
        SCOPED_TRACE("primeira falha");
        trabalho_repartido w;
        w.chamador = std::this_thread::get_id();
        EXPECT_THROW(equipe.ajudar(4, w.parte(),
                                   [&] {
                                       w.fazer();
                                       throw std::runtime_error("falha");
                                   }),
                     std::runtime_error);
        w.conferir(4, false);
    }
    // And the team still runs whole rounds afterwards.
    std::atomic<int> execucoes = 0;
    equipe.executar(3, [&] { ++execucoes; });
    EXPECT_EQ(execucoes.load(), 4);
}

// Long pieces (random letters, random ideographs, each hundreds of kilobytes with places to cut
// them for certain) counted in a file's count on several threads: the thread whose slice holds
// one shares it with the team's helpers; two such pieces in two slices at once, one of them on
// threads of its own. The count is the ids' count.
TEST_P(por_codificacao, PedacosLongosContadosNaEquipe) {
    const codificacao& c = obter_codificacao(GetParam());
    std::mt19937 gerador(7);
    auto sortear = [&](std::span<const std::string_view> unidades, std::size_t bytes) {
        std::string t;
        std::uniform_int_distribution<std::size_t> qual(0, unidades.size() - 1);
        while (t.size() < bytes) t += unidades[qual(gerador)];
        return t;
    };
    std::vector<std::string_view> letras, ideogramas;
    static const std::string abc = "abcdefghijklmnopqrstuvwxyz";
    for (std::size_t i = 0; i < abc.size(); ++i)
        letras.push_back(std::string_view(abc).substr(i, 1));
    static const std::string cjk =
        "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";
    for (std::size_t i = 0; i < cjk.size(); i += 3)
        ideogramas.push_back(std::string_view(cjk).substr(i, 3));
    const std::string letras_longas = sortear(letras, 300'000);
    const std::string ideogramas_longos = sortear(ideogramas, 200'000);
    const std::string textos[] = {letras_longas, ideogramas_longos,
                                  "inicio " + letras_longas + "\n" + ideogramas_longos + " fim\n"};
    for (const std::string& texto : textos) {
        const std::size_t esperado = c.codificar(texto).size();
        contador_fluxo fluxo(c, 64 << 10, 4);
        fluxo.esperar_texto(texto.size());
        fluxo.acrescentar(texto, true);
        EXPECT_EQ(fluxo.concluir(), esperado) << texto.size() << " bytes";
    }
}

TEST(ContagemParalela, FluxoVazioEReutilizado) {
    const codificacao& c = obter_codificacao("o200k_base");
    contador_fluxo fluxo(c);
    EXPECT_EQ(fluxo.concluir(), 0u);
    fluxo.acrescentar("");
    fluxo.acrescentar("Ol\xc3");
    fluxo.acrescentar("\xa1, mundo!");
    EXPECT_EQ(fluxo.concluir(), c.contar("Ol\xc3\xa1, mundo!"));
    fluxo.acrescentar("de novo");
    EXPECT_EQ(fluxo.concluir(), c.contar("de novo"));
}

// The searches for the next and the last place to cut skip 16 bytes at a time where the bytes
// alone rule out a cut; they must still find exactly the place the rule gives, whatever its
// offset in those 16 bytes: a single place deep in long runs with none (spaces, '!', ideographs,
// base64 letters), next to the runs' ends and to the text's ends, and every text above.
TEST(ContagemParalela, BuscasDeCorteAchamOQueARegraDa) {
    std::vector<std::string> textos = textos_dificeis();
    const std::string cjk = "\xe6\x97\xa5";
    for (std::size_t antes = 0; antes < 40; antes += 3) {
        for (const std::string& lugar : {std::string("a b"), std::string("a\nb"), std::string("a1"),
                                         std::string("\t\n x"), std::string("7 ")}) {
            textos.push_back(std::string(antes, ' ') + lugar + std::string(37, ' '));
            textos.push_back(std::string(antes, '!') + lugar + std::string(41 - antes, '!'));
            std::string ideogramas;
            for (std::size_t i = 0; i < antes; ++i) ideogramas += cjk;
            textos.push_back(ideogramas + lugar + ideogramas + "\n");
            textos.push_back(std::string(antes, 'Q') + lugar + std::string(35, 'z'));
        }
    }
    for (const std::string& texto : textos) {
        const std::size_t n = texto.size();
        std::vector<bool> corte(n + 1, false);
        for (std::size_t c = 1; c < n; ++c) corte[c] = corte_seguro(texto, c);
        for (std::size_t desde = 0; desde <= n; ++desde) {
            std::size_t esperado = std::max<std::size_t>(desde, 1);
            while (esperado < n && !corte[esperado]) ++esperado;
            ASSERT_EQ(encontrar_corte(texto, desde), std::min(esperado, n))
                << "desde " << desde << " em \"" << texto << '"';
        }
        for (const std::size_t desde : {std::size_t{0}, std::size_t{1}, std::size_t{5}, n / 2}) {
            for (std::size_t ate = 0; ate <= n + 1; ++ate) {
                std::size_t esperado = 0;
                for (std::size_t c = std::max<std::size_t>(desde, 1); c <= std::min(ate, n); ++c)
                    if (corte[c]) esperado = c;
                ASSERT_EQ(encontrar_ultimo_corte(texto, desde, ate), esperado)
                    << "desde " << desde << " até " << ate << " em \"" << texto << '"';
            }
        }
    }
}

// The rule keeps its own list of white space; it must be the split patterns' \s. In r50k, a
// character x between two letters as "a" x x "a" is four pieces exactly when it is white space
// (a space joins the following word, so it is checked apart).
TEST(ContagemParalela, BrancosDaRegraSaoOsDoPreTokenizador) {
    for (char32_t ponto = 0; ponto <= 0x10FFFF; ++ponto) {
        if (ponto >= 0xD800 && ponto <= 0xDFFF) continue;
        if (ponto == ' ') continue;
        std::string x;
        anexar_utf8(x, ponto);
        const std::string texto = "a" + x + x + "a";
        const bool branco = dividir_em_pedacos(padrao_pedacos::r50k, texto).size() == 4;
        // Before a space, white space forbids the cut.
        ASSERT_EQ(corte_seguro("a" + x + " b", 1 + x.size()), !branco)
            << std::hex << static_cast<std::uint32_t>(ponto);
    }
    EXPECT_FALSE(corte_seguro("a  b", 2));
    EXPECT_TRUE(corte_seguro("a'  b", 2));
}

}  // namespace
}  // namespace vindrel
