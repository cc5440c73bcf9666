// Regenerates encoder/dados/<name>.tiktoken, for each rank file encoder/codificacoes.def lists,
// from the npm package tiktoken@1.0.22 and checks each file against OpenAI's published SHA-256
// digest given there. Run: (cd tools && npm ci && node gerar_ranks.mjs)
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { ler_codificacoes } from "./codificacoes.mjs";

const aqui = dirname(fileURLToPath(import.meta.url));
const destino = join(aqui, "..", "encoder", "dados");


const pacote = join(aqui, "node_modules", "tiktoken");
const versao = JSON.parse(readFileSync(join(pacote, "package.json"), "utf8")).version;
if (versao !== "1.0.22") throw new Error(`tiktoken ${versao} instalado; esperado 1.0.22`);

for (const { arquivo: nome, sha256: esperado } of ler_codificacoes().dados) {
  const json = JSON.parse(readFileSync(join(pacote, "encoders", `${nome}.json`), "utf8"));
  // bpe_ranks: lines "<marker> <first rank> <b64> <b64> ...", consecutive ranks from the first.
  let saida = "";
  for (const linha of json.bpe_ranks.split("\n")) {
    if (!linha) continue;
    const partes = linha.split(" ");
    const primeiro = Number(partes[1]);
    for (let i = 2; i < partes.length; i++) saida += `${partes[i]} ${primeiro + i - 2}\n`;
  }
  const digest = createHash("sha256").update(saida).digest("hex");
  if (digest !== esperado) throw new Error(`${nome}: SHA-256 ${digest}, esperado ${esperado}`);
  writeFileSync(join(destino, `${nome}.tiktoken`), saida);
  console.log(`${nome}.tiktoken ok (${digest})`);
}
