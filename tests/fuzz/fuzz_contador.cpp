// The command line: arbitrary argument lists and standard input through the in-process entry of
// vindrel-contar. The exit status is 0, 1 or 2; the output is the help, the version, the model list
// or well-formed count lines; every error line is the program's own. The input is read as: one byte
// giving the number of arguments (0 to 7), the arguments each ended by a NUL byte, then standard
// input. File names are taken in a folder of the test's own (a '/' in an argument becomes '_'),
// with a few files in it; a line feed in an argument becomes '_' so that every output line stands
// alone.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/contador.h"
#include "counting/contagem.h"
#include "tests/fuzz/comum.h"
#include "textfile/arquivo_texto.h"

namespace vindrel::fuzz {
namespace {

struct resultado {
    int status;
    std::string saida;
    std::string erros;
};

resultado executar(const std::vector<std::string>& argumentos, std::string_view entrada) {
    std::istringstream in{std::string(entrada)};
    std::ostringstream out, err;
    // Kept from one input to the next, as a run keeps them from one file to the next.
    static recursos_contador recursos;
    const int status = executar_contador(argumentos, in, out, err, &recursos);
    return {status, out.str(), err.str()};
}

struct referencias {
    std::string ajuda, versao, modelos;
};

// The fixed outputs, and the folder with the files the arguments may name.
const referencias& preparar() {
    static const referencias r = [] {
        const std::filesystem::path& pasta = pasta_de_teste();
        const std::pair<const char*, std::string_view> arquivos[] = {
            {"a.txt", "Olá, mundo!\r\nSegunda linha.\n"},
            {"b.txt", "Ol\xE1\r\xE7\xE3o\r\n"},
            {"vazio", ""},
        };
        for (const auto& [nome, conteudo] : arquivos) gravar(pasta / nome, conteudo);
        std::filesystem::create_directory(pasta / "pasta");
        std::filesystem::current_path(pasta);
        return referencias{executar({"--ajuda"}, "").saida, executar({"--versao"}, "").saida,
                           executar({"--modelos"}, "").saida};
    }();
    return r;
}

bool so_digitos(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The lines of an output, each without its LF; an output that is not empty must end with one.
std::vector<std::string_view> linhas(std::string_view s) {
    std::vector<std::string_view> v;
    if (s.empty()) return v;
    if (s.back() != '\n') acusar("saída sem LF no fim: " + em_hex(s));
    s.remove_suffix(1);
    for (std::size_t p; (p = s.find('\n')) != std::string_view::npos; s.remove_prefix(p + 1))
        v.push_back(s.substr(0, p));
    v.push_back(s);
    return v;
}

// Count lines: one number alone, or "N<TAB>name" for each input counted and "N<TAB>total", N the
// sum of the others.
void conferir_contagens(const resultado& r) {
    const auto v = linhas(r.saida);
    if (v.size() == 1 && so_digitos(v[0])) return;
    if (v.empty()) {
        if (r.status != 1) acusar("nenhuma contagem, e status " + std::to_string(r.status));
        return;
    }
    unsigned long long soma = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::size_t tab = v[i].find('\t');
        if (tab == std::string_view::npos || !so_digitos(v[i].substr(0, tab)))
            acusar("linha de contagem malformada: " + em_hex(v[i]));
        const unsigned long long n = std::stoull(std::string(v[i].substr(0, tab)));
        if (i + 1 < v.size()) {
            soma += n;
        } else if (v[i].substr(tab + 1) != "total" || n != soma) {
            acusar("a última linha não é o total das outras: " + em_hex(r.saida));
        }
    }
}

}  // namespace
}  // namespace vindrel::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vindrel::fuzz::preparar();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    using namespace vindrel::fuzz;
    const referencias& ref = preparar();
    std::string_view resto(reinterpret_cast<const char*>(dados), tamanho);
    if (resto.empty()) return 0;
    const std::size_t quantos = static_cast<unsigned char>(resto[0]) % 8;
    resto.remove_prefix(1);
    std::vector<std::string> argumentos;
    while (argumentos.size() < quantos && !resto.empty()) {
        const std::size_t fim = std::min(resto.find('\0'), resto.size());
        std::string a(resto.substr(0, fim));
        for (char& c : a)
            if (c == '/' || c == '\n') c = '_';
        argumentos.push_back(std::move(a));
        resto.remove_prefix(std::min(fim + 1, resto.size()));
    }
    const std::string_view entrada = resto;

    const resultado r = executar(argumentos, entrada);
    if (r.status < 0 || r.status > 2) acusar("status " + std::to_string(r.status));
    for (const auto linha : linhas(r.erros))
        if (!linha.starts_with("vindrel-contar: ") && !linha.starts_with("Use \"vindrel-contar"))
            acusar("linha de erro estranha: " + em_hex(linha));
    if (r.status == 2) {
        if (!r.saida.empty() || r.erros.empty()) acusar("uso incorreto com saída ou sem mensagem");
        return 0;
    }
    if (r.status == 0 && !r.erros.empty()) acusar("status 0 com mensagem de erro: " + r.erros);
    if (r.status == 1 && r.erros.empty()) acusar("status 1 sem mensagem de erro");
    if (r.saida == ref.ajuda || r.saida == ref.versao || r.saida == ref.modelos) {
        if (r.status != 0)
            acusar("ajuda, versão ou modelos com status " + std::to_string(r.status));
        return 0;
    }
    conferir_contagens(r);

    // The two plain uses, whose result is known: standard input alone, and -t TEXTO.
    if (argumentos.empty()) {
        const std::string texto = vindrel::decodificar_texto(std::string(entrada));
        const std::string esperado = std::to_string(vindrel::contar_tokens(texto)) + "\n";
        if (r.status != 0 || r.saida != esperado)
            acusar("entrada padrão " + em_hex(entrada) + ": saída " + em_hex(r.saida) +
                   ", esperado " + esperado);
    }
    if (argumentos.size() == 2 && argumentos[0] == "-t") {
        const bool bom = valido(argumentos[1]);
        const std::string esperado =
            bom ? std::to_string(vindrel::contar_tokens(argumentos[1])) + "\n" : "";
        if (r.status != (bom ? 0 : 1) || r.saida != esperado)
            acusar("-t " + em_hex(argumentos[1]) + ": status " + std::to_string(r.status) +
                   ", saída " + em_hex(r.saida));
    }
    return 0;
}
