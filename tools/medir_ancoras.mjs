// Times one reference encoder in this process, for bench/medir_contra_referencias.sh: load the
// encoding, warm it up on another text, then ONE timed pass over each measured file. Run one
// process per measured text, so that gpt-tokenizer's merge cache has seen only the warm-up text.
//
//   node medir_ancoras.mjs ANCORA CODIFICACAO [--aquecimento ARQ] [--aquecimento-bytes N] ARQ...
//
// ANCORA: tiktoken (the npm WebAssembly build, the reference), tiktoken-node (its native Node
// build) or gpt-tokenizer. Prints one JSON line per file: {arquivo, bytes, tokens, segundos}.
// Every text is counted as ordinary text (spellings of special tokens are not special), as the
// program does; tiktoken-node has no such option and no o200k_base, which it refuses (status 3).
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";
import { performance } from "node:perf_hooks";

const require = createRequire(import.meta.url);

const args = process.argv.slice(2);
let aquecimento = null;
let aquecimento_bytes = 1_000_000;
const posicionais = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === "--aquecimento") aquecimento = args[++i];
  else if (args[i] === "--aquecimento-bytes") aquecimento_bytes = Number(args[++i]);
  else posicionais.push(args[i]);
}
const [ancora, codificacao, ...arquivos] = posicionais;
if (!ancora || !codificacao || arquivos.length === 0) {
  console.error("uso: node medir_ancoras.mjs ANCORA CODIFICACAO [--aquecimento ARQ] ARQ...");
  process.exit(2);
}

function criar_contador() {
  if (ancora === "tiktoken") {
    const { get_encoding } = require("tiktoken");
    const enc = get_encoding(codificacao);
    return (texto) => enc.encode(texto, [], []).length;
  }
  if (ancora === "tiktoken-node") {
    const tn = require("tiktoken-node");
    let enc;
    try {
      enc = tn.getEncoding(codificacao);
    } catch {
      console.error(`tiktoken-node não tem ${codificacao}`);
      process.exit(3);
    }
    return (texto) => enc.encode(texto).length;
  }
  if (ancora === "gpt-tokenizer") {
    const gt = require(`gpt-tokenizer/encoding/${codificacao}`);
    const opcoes = { disallowedSpecial: new Set() };
    return (texto) => gt.countTokens(texto, opcoes);
  }
  console.error(`âncora desconhecida: ${ancora}`);
  process.exit(2);
}

// The first `limite` bytes of a file, cut after its last line break before the limit.
function ler_inicio(caminho, limite) {
  let dados = readFileSync(caminho);
  if (dados.length > limite) {
    const quebra = dados.lastIndexOf(0x0a, limite - 1);
    dados = dados.subarray(0, quebra < 0 ? 0 : quebra + 1);
  }
  return dados.toString("utf8");
}

const contar = criar_contador();
if (aquecimento) contar(ler_inicio(aquecimento, aquecimento_bytes));
for (const arquivo of arquivos) {
  const dados = readFileSync(arquivo);
  const texto = dados.toString("utf8");
  const t0 = performance.now();
  const tokens = contar(texto);
  const segundos = (performance.now() - t0) / 1000;
  console.log(JSON.stringify({ arquivo, bytes: dados.length, tokens, segundos }));
}
