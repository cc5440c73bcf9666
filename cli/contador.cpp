#include "cli/contador.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "counting/contagem.h"
#include "textfile/arquivo_texto.h"

#ifndef VINDREL_VERSAO
#define VINDREL_VERSAO "desenvolvimento"
#endif

namespace vindrel {

namespace {

constexpr const char* programa = "vindrel-contar";

constexpr const char* ajuda =
    "Uso:\n"
    "  vindrel-contar [-m MODELO] [ARQUIVO ...]  conta os tokens de cada arquivo\n"
    "                                            (da entrada padrão sem arquivo ou com \"-\")\n"
    "  vindrel-contar [-m MODELO] -t TEXTO       conta os tokens de TEXTO como foi dado\n"
    "  vindrel-contar --modelos                  lista os modelos e suas codificações\n"
    "  vindrel-contar -h | --ajuda               mostra esta ajuda\n"
    "  vindrel-contar -V | --versao              mostra a versão\n"
    "\n"
    "O modelo padrão é gpt-3.5-turbo; um modelo desconhecido é contado com cl100k_base.\n"
    "Arquivos que começam com a marca UTF-16 (FF FE ou FE FF) são lidos como UTF-16; os\n"
    "outros, como UTF-8 ou, se não forem UTF-8 válido, como Latin-1. CR LF e CR isolado\n"
    "viram LF.\n";

struct opcoes {
    std::string modelo = "gpt-3.5-turbo";
    std::optional<std::string> texto;
    std::vector<std::string> arquivos;
    bool listar_modelos = false;
    bool mostrar_ajuda = false;
    bool mostrar_versao = false;
};

struct erro_uso {
    std::string mensagem;
};

opcoes interpretar(std::span<const std::string> args) {
    opcoes o;
    bool so_arquivos = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto valor = [&](const char* nome) -> const std::string& {
            if (i + 1 >= args.size())
                throw erro_uso{std::string("a opção ") + nome + " precisa de um valor"};
            return args[++i];
        };
        if (so_arquivos || a == "-" || a.empty() || a[0] != '-') {
            o.arquivos.push_back(a);
        } else if (a == "--") {
            so_arquivos = true;
        } else if (a == "-m" || a == "--modelo") {
            o.modelo = valor(a.c_str());
        } else if (a == "-t" || a == "--texto") {
            if (o.texto) throw erro_uso{"a opção -t só pode ser dada uma vez"};
            o.texto = valor(a.c_str());
        } else if (a == "--modelos") {
            o.listar_modelos = true;
        } else if (a == "-h" || a == "--ajuda") {
            o.mostrar_ajuda = true;
        } else if (a == "-V" || a == "--versao") {
            o.mostrar_versao = true;
        } else {
            throw erro_uso{"opção desconhecida: " + a};
        }
    }
    if (o.texto && !o.arquivos.empty()) throw erro_uso{"-t não pode ser usado com arquivos"};
    if (o.listar_modelos && (o.texto || !o.arquivos.empty()))
        throw erro_uso{"--modelos não aceita texto nem arquivos"};
    return o;
}

// Arguments arrive as UTF-8; on Windows the path must be built from Unicode, elsewhere the
// bytes are the file name as given.
std::filesystem::path caminho_de(const std::string& nome) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(nome.begin(), nome.end()));
#else
    return std::filesystem::path(nome);
#endif
}

std::string ler_entrada(std::istream& entrada) {
    std::string bytes{std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>()};
    if (entrada.bad()) throw erro_leitura("Erro de entrada/saída: entrada padrão");
    return decodificar_texto(std::move(bytes));
}

// A file is read in blocks of at most this size and counted as they come, so that a file of any
// size needs only a few blocks of memory; the count is the one of the whole text. (Standard input
// is read whole: whether it is UTF-8 is known only at its end, and it cannot be read a second
// time.)
constexpr std::uintmax_t maior_bloco = std::uintmax_t{8} << 20;

std::size_t contar_arquivo(const std::filesystem::path& caminho, std::string_view modelo,
                           recursos_contador& recursos) {
    // A smaller file in one block one byte larger than the file, so its first read already ends
    // it and the buffers take no more memory than it needs.
    std::error_code erro;
    const std::uintmax_t tamanho = std::filesystem::file_size(caminho, erro);
    const auto tamanho_bloco = static_cast<std::size_t>(
        erro ? maior_bloco : std::clamp<std::uintmax_t>(tamanho + 1, 4096, maior_bloco));
    // The reader's blocks are valid UTF-8 (it checked them to choose between UTF-8 and Latin-1),
    // so the count does not check them again.
    std::optional<contagem_em_fluxo>& contagem = recursos.contagem;
    auto preparar = [&](bool nova) {
        if (nova || !contagem || recursos.modelo != modelo) {
            contagem.reset();  // its threads and memories go before new ones come
            contagem.emplace(contagem_em_fluxo::de_utf8_valido(modelo));
            recursos.modelo = modelo;
        }
        if (!erro)
            contagem->esperar_texto(static_cast<std::size_t>(
                std::min<std::uintmax_t>(tamanho, std::numeric_limits<std::size_t>::max())));
    };
    try {
        preparar(false);
        ler_arquivo_texto_em_blocos(
            caminho,
            [&](std::string_view bloco, bool ultimo) { contagem->acrescentar(bloco, ultimo); },
            [&] { preparar(true); }, tamanho_bloco, &recursos.leitura);
        return contagem->concluir();
    } catch (...) {
        contagem.reset();  // a count cut short is not to be used again
        throw;
    }
}

}  // namespace

int executar_contador(std::span<const std::string> argumentos, std::istream& entrada,
                      std::ostream& saida, std::ostream& erros, recursos_contador* recursos) {
    opcoes o;
    try {
        o = interpretar(argumentos);
    } catch (const erro_uso& e) {
        erros << programa << ": " << e.mensagem << "\n"
              << "Use \"" << programa << " --ajuda\" para ver as opções.\n";
        return 2;
    }
    if (o.mostrar_ajuda) {
        saida << ajuda;
        return 0;
    }
    if (o.mostrar_versao) {
        saida << programa << " " << VINDREL_VERSAO << "\n";
        return 0;
    }
    if (o.listar_modelos) {
        for (const std::string& m : listar_modelos_tiktoken())
            saida << m << "\t" << codificacao_do_modelo(m) << "\n";
        return 0;
    }

    if (o.texto) {
        try {
            saida << contar_tokens(*o.texto, o.modelo) << "\n";
            return 0;
        } catch (const std::exception& e) {
            erros << programa << ": erro ao contar tokens: " << e.what() << "\n";
            return 1;
        }
    }

    std::optional<recursos_contador> proprios;
    if (!recursos) recursos = &proprios.emplace();
    if (o.arquivos.empty()) o.arquivos.push_back("-");
    const bool varios = o.arquivos.size() > 1;
    int status = 0;
    std::size_t total = 0;
    for (const std::string& nome : o.arquivos) {
        try {
            const std::size_t n = nome == "-"
                                      ? contar_tokens(ler_entrada(entrada), o.modelo)
                                      : contar_arquivo(caminho_de(nome), o.modelo, *recursos);
            total += n;
            if (varios)
                saida << n << "\t" << nome << "\n";
            else
                saida << n << "\n";
        } catch (const erro_leitura& e) {
            // The reader's text already names the file.
            saida.flush();
            erros << programa << ": " << e.what() << "\n";
            status = 1;
        } catch (const std::exception& e) {
            saida.flush();
            erros << programa << ": " << nome << ": " << e.what() << "\n";
            status = 1;
        }
    }
    if (varios) saida << total << "\ttotal\n";
    saida.flush();
    if (!saida) {
        erros << programa << ": não foi possível escrever a saída\n";
        return 1;
    }
    return status;
}

}  // namespace vindrel
