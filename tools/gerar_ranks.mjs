// Regenerates encoder/dados/<name>.tiktoken from the npm package tiktoken@1.0.22 and checks each
// file against OpenAI's published SHA-256 digest. Run: (cd tools && npm ci && node gerar_ranks.mjs)
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const aqui = dirname(fileURLToPath(import.meta.url));
const destino = join(aqui, "..", "encoder", "dados");

const digests = {
  r50k_base: "306cd27f03c1a714eca7108e03d66b7dc042abe8c258b44c199a7ed9838dd930",
  p50k_base: "94b5ca7dff4d00767bc256fdd1b27e5b17361d7b8a5f968547f9f23eb70d2069",
  cl100k_base: "223921b76ee99bde995b7ff738513eef100fb51d18c93597a113bcffe865b2a7",
  o200k_base: "446a9538cb6c348e3516120d7c08b09f57c36495e2acfffe59a5bf8b0cfb1a2d",
};

const pacote = join(aqui, "node_modules", "tiktoken");
const versao = JSON.parse(readFileSync(join(pacote, "package.json"), "utf8")).version;
if (versao !== "1.0.22") throw new Error(`tiktoken ${versao} instalado; esperado 1.0.22`);

for (const [nome, esperado] of Object.entries(digests)) {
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
