// Measures the reference encoder (tiktoken 1.0.22) and gpt-tokenizer on the bench corpora, for
// comparison with vindrel-bench, and checks this program's counts against the reference's.
//
//   build/bench/vindrel-bench --gravar-corpus /tmp/corpus
//   cd tools && node medir_referencia.mjs /tmp/corpus [--longos] [codificacao,...]
//
// The long inputs (*_1m, *_300k, *_500k) are skipped unless --longos is given: the reference
// needs minutes on them and crashes on a megabyte of spaces (never run): where it does not run,
// the counts are checked against gpt-tokenizer.
// Whole-process measure, one thread; MB = 10^6 bytes; best of three runs.
import { createRequire } from "node:module";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { ler_codificacoes, nome_na_referencia, testador_tiktoken } from "./codificacoes.mjs";

const require = createRequire(import.meta.url);
const { get_encoding } = require("tiktoken");

const args = process.argv.slice(2);
const longos = args.includes("--longos");
const [pasta, lista] = args.filter((a) => !a.startsWith("--"));
if (!pasta) {
  console.error("uso: node medir_referencia.mjs PASTA [--longos] [codificacao,...]");
  process.exit(2);
}
const definidas = ler_codificacoes().codificacoes;
const codificacoes = lista ? lista.split(",") : definidas.map((c) => c.nome);
const tem_no_tiktoken = testador_tiktoken(get_encoding);

// Counts written by vindrel-bench --gravar-corpus.
const nossas = new Map();
for (const linha of readFileSync(join(pasta, "contagens.tsv"), "utf8").split("\n")) {
  if (!linha || linha.startsWith("#")) continue;
  const [arquivo, cod, n] = linha.split("\t");
  nossas.set(`${arquivo}\t${cod}`, Number(n));
}

const e_longo = (arquivo) => /_(1m|300k|500k)\.txt$/.test(arquivo);
const medir = (f) => {
  let melhor = Infinity, resultado;
  for (let i = 0; i < 3; i++) {
    const t0 = performance.now();
    resultado = f();
    melhor = Math.min(melhor, performance.now() - t0);
  }
  return [resultado, melhor / 1000];
};

let diferencas = 0;
console.log(["arquivo", "codificacao", "bytes", "tiktoken", "MB/s", "gpt-tokenizer", "MB/s", "vindrel"].join("\t"));
for (const arquivo of readdirSync(pasta).filter((a) => a.endsWith(".txt")).sort()) {
  const texto = readFileSync(join(pasta, arquivo), "utf8");
  const mb = Buffer.byteLength(texto, "utf8") / 1e6;
  for (const cod of codificacoes) {
    let ref = "-", ref_mb_s = "-";
    if ((!e_longo(arquivo) || longos) && !arquivo.startsWith("espacos_")) {
      const enc = get_encoding(nome_na_referencia(cod, definidas, tem_no_tiktoken));
      const [n, s] = medir(() => enc.encode(texto, [], []).length);
      enc.free();
      ref = n;
      ref_mb_s = (mb / s).toFixed(1);
    }
    const alt = require(`gpt-tokenizer/encoding/${cod}`);
    const [n_alt, s_alt] = medir(() => alt.encode(texto, { disallowedSpecial: new Set() }).length);
    const nossa = nossas.get(`${arquivo}\t${cod}`);
    const esperado = ref === "-" ? n_alt : ref;
    const marca = nossa === esperado ? "" : "  <- DIFERE";
    if (marca) diferencas++;
    console.log([arquivo, cod, Math.round(mb * 1e6), ref, ref_mb_s, n_alt, (mb / s_alt).toFixed(1), `${nossa}${marca}`].join("\t"));
  }
}
console.log(diferencas ? `${diferencas} contagens diferem` : "todas as contagens conferem");
process.exit(diferencas ? 1 : 0);
