// The encodings as encoder/codificacoes.def lists them (the one list the build, the program and
// these scripts share), and which tiktoken encoding stands as the reference for each.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const ARQUIVO = join(dirname(fileURLToPath(import.meta.url)), "..", "encoder", "codificacoes.def");

// { dados: [{ arquivo, sha256 }], codificacoes: [{ nome, arquivo, padrao, especiais: [...] }] },
// in the file's order. Lines are read as the build reads them: comments, preprocessor lines and
// blank lines are skipped, any other line must be one entry.
export function ler_codificacoes() {
  const dados = [];
  const codificacoes = [];
  const linhas = readFileSync(ARQUIVO, "utf8").split("\n");
  linhas.forEach((linha, i) => {
    if (/^(\/\/.*|#.*|\s*)$/.test(linha)) return;
    let m = /^VINDREL_DADOS\(([a-z0-9_]+), "([0-9a-f]{64})"\)$/.exec(linha);
    if (m) {
      dados.push({ arquivo: m[1], sha256: m[2] });
      return;
    }
    m = /^VINDREL_CODIFICACAO\(([a-z0-9_]+), ([a-z0-9_]+), ([a-z0-9_]+), "([a-z0-9_ ]+)"\)$/.exec(
      linha,
    );
    if (!m) throw new Error(`${ARQUIVO}:${i + 1}: linha malformada: ${linha}`);
    if (!dados.some((d) => d.arquivo === m[2]))
      throw new Error(`${ARQUIVO}:${i + 1}: ${m[2]} não declarado antes`);
    codificacoes.push({ nome: m[1], arquivo: m[2], padrao: m[3], especiais: m[4].split(" ") });
  });
  return { dados, codificacoes };
}

// Whether tiktoken (its get_encoding) has an encoding of this name: the test that
// nome_na_referencia takes.
export function testador_tiktoken(get_encoding) {
  return (nome) => {
    try {
      get_encoding(nome).free();
      return true;
    } catch {
      return false;
    }
  };
}

// The name to ask tiktoken for when checking `nome`: the name itself when tiktoken has it (tem),
// else the first encoding with the same rank file and split pattern that it has. Such encodings
// differ only in special tokens, which every call here encodes as ordinary text, so they count
// alike (tiktoken 1.0.22 has no o200k_harmony: o200k_base stands for it).
export function nome_na_referencia(nome, codificacoes, tem) {
  if (tem(nome)) return nome;
  const c = codificacoes.find((x) => x.nome === nome);
  const igual = c && codificacoes.find((x) => x.arquivo === c.arquivo && x.padrao === c.padrao && tem(x.nome));
  if (!igual) throw new Error(`tiktoken não tem ${nome} nem codificação equivalente`);
  return igual.nome;
}
