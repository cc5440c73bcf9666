// Regenerates the committed count fixtures in tests/fixtures/ with the reference encoder (npm
// tiktoken@1.0.22). Run: (cd tools && npm ci && node gerar_fixtures.mjs)
//
// Output (all UTF-8 text files, "#" lines are comments, fields separated by one TAB):
//   contagens.tsv        a title row (nome, the 7 encoding names, texto_hex), then per case:
//                        nome  7 counts  texto_hex
//   ids.tsv              nome  codificacao  ids (decimal, comma-separated)  texto_hex
//   longos.tsv           nome  codificacao  contagem  bytes  fnv1a64  gerador  parametros...
//   textos/*.txt         sample files for the file-reading rule (UTF-8, CR LF, Latin-1, BOM)
//   textos/contagens.tsv arquivo  codificacao  contagem   (counts of the text AS READ by the rule)
//
// Text that spells a special token ("<|endoftext|>") is ordinary text for the program, so every
// reference call is enc.encode(text, [], []): no special token allowed and none refused.
//
// The long inputs are too slow (or fatal) for the reference: tiktoken needs tens of seconds for a
// 200 000-letter piece and crashes on 1 000 000 spaces. Their counts come from gpt-tokenizer, after
// checking that it agrees with tiktoken on the first 20 000 characters of each; any disagreement
// aborts the run. The C++ tests rebuild the long inputs from the generator name and parameters, and
// check the byte count and FNV-1a hash before counting.
import { createRequire } from "node:module";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { ler_codificacoes, nome_na_referencia, testador_tiktoken } from "./codificacoes.mjs";

const require = createRequire(import.meta.url);
const aqui = dirname(fileURLToPath(import.meta.url));
const destino = join(aqui, "..", "tests", "fixtures");
const destino_textos = join(destino, "textos");

const versao_tiktoken = JSON.parse(
  readFileSync(join(aqui, "node_modules", "tiktoken", "package.json"), "utf8"),
).version;
if (versao_tiktoken !== "1.0.22") throw new Error(`tiktoken ${versao_tiktoken}; esperado 1.0.22`);
const { get_encoding } = require("tiktoken");

// The encodings, in the order of encoder/codificacoes.def (the column order of contagens.tsv).
const DEFINIDAS = ler_codificacoes().codificacoes;
const CODIFICACOES = DEFINIDAS.map((c) => c.nome);

// tiktoken 1.0.22 lacks some (o200k_harmony): one with the same rank file and split pattern
// stands for it. They differ only in special tokens, which the program counts as ordinary text,
// so the counts and ids are the same.
const tem_no_tiktoken = testador_tiktoken(get_encoding);
const referencia = {};
for (const nome of CODIFICACOES)
  referencia[nome] = get_encoding(nome_na_referencia(nome, DEFINIDAS, tem_no_tiktoken));
const codificar_ref = (cod, texto) => Array.from(referencia[cod].encode(texto, [], []));

const alternativa = {};
for (const nome of CODIFICACOES)
  alternativa[nome] = require(`gpt-tokenizer/encoding/${nome}`);
const SEM_ESPECIAIS = { disallowedSpecial: new Set() };
const contar_alt = (cod, texto) => alternativa[cod].encode(texto, SEM_ESPECIAIS).length;

// The special tokens codificacoes.def lists for each encoding (by name without <| |>, every
// <|reserved_N|> as "reserved") must be the reference's: tiktoken's table, or for an encoding it
// lacks, gpt-tokenizer's (which adds chat tokens to some that tiktoken has, so it comes second).
const nome_especial = (token) => token.replace(/^<\|(.*)\|>$/, "$1").replace(/^reserved_\d+$/, "reserved");
for (const { nome, especiais } of DEFINIDAS) {
  const tabela = join(aqui, "node_modules", "tiktoken", "encoders", `${nome}.json`);
  const tokens = tem_no_tiktoken(nome)
    ? Object.keys(JSON.parse(readFileSync(tabela, "utf8")).special_tokens)
    : [...(alternativa[nome].default ?? alternativa[nome]).specialTokensEncoder.keys()];
  const nomes = new Set(tokens.map(nome_especial));
  const esperados = new Set(especiais);
  if (nomes.size !== esperados.size || [...nomes].some((n) => !esperados.has(n)))
    throw new Error(`${nome}: tokens especiais ${[...nomes].join(" ")}; codificacoes.def diz ${especiais.join(" ")}`);
}

// ---------------------------------------------------------------------------------------------
// Deterministic generators, mirrored in gerar_entrada_longa() in tests/apoio/fixtures.cpp.

// xorshift32 (13, 17, 5); the state is advanced before each use.
function* xorshift32(semente) {
  let x = semente >>> 0;
  for (;;) {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    yield x;
  }
}

const GERADORES = {
  // repetir <unit in hex> <times>
  repetir(unidade_hex, vezes) {
    return Buffer.from(unidade_hex, "hex").toString("utf8").repeat(Number(vezes));
  },
  // letras <seed> <count>: 'a' + x % 26
  letras(semente, quantidade) {
    const g = xorshift32(Number(semente));
    const partes = new Array(Number(quantidade));
    for (let i = 0; i < partes.length; i++) partes[i] = String.fromCharCode(97 + (g.next().value % 26));
    return partes.join("");
  },
  // cjk <seed> <count>: U+4E00 + x % 20902 (U+4E00..U+9FA5, ideographs since Unicode 1.1)
  cjk(semente, quantidade) {
    const g = xorshift32(Number(semente));
    const partes = new Array(Number(quantidade));
    for (let i = 0; i < partes.length; i++)
      partes[i] = String.fromCharCode(0x4e00 + (g.next().value % 20902));
    return partes.join("");
  },
  // base64 <seed> <raw bytes>: bytes x & 0xFF, standard alphabet, "=" padding, no line breaks
  base64(semente, bytes) {
    const g = xorshift32(Number(semente));
    const dados = Buffer.alloc(Number(bytes));
    for (let i = 0; i < dados.length; i++) dados[i] = g.next().value & 0xff;
    return dados.toString("base64");
  },
};

function fnv1a64(buf) {
  let h = 0xcbf29ce484222325n;
  for (const b of buf) {
    h ^= BigInt(b);
    h = (h * 0x100000001b3n) & 0xffffffffffffffffn;
  }
  return h.toString(16).padStart(16, "0");
}

// ---------------------------------------------------------------------------------------------
// Sample texts (also written as files for the file-reading check).

const PROSA_PTBR = `A contagem de tokens não é a mesma coisa que a contagem de palavras. Um modelo de linguagem lê o texto em pedaços: às vezes uma palavra inteira, às vezes só uma sílaba, às vezes um único caractere acentuado.

Em português, palavras como "ação", "coração", "pão", "avó", "céu", "ônibus" e "pinguim" costumam render mais tokens do que as equivalentes em inglês. Isso não é um defeito do texto: é só o vocabulário do modelo, que viu mais inglês do que português durante o treinamento.

— Quantos tokens tem este parágrafo? — perguntou a Júlia, desconfiada.
— Depende do modelo — respondeu o João. — O gpt-4o conta de um jeito; o gpt-3.5-turbo, de outro.

Em 7 de setembro de 1822, às margens do Ipiranga, D. Pedro I proclamou a independência. O Brasil tem 26 estados e o Distrito Federal; São Paulo, com 12.325.232 habitantes (estimativa), é a maior cidade. Preço: R$ 1.234,56 — ou US$ 250,00 à vista, 10% de desconto!

Reunião às 14h30 na sala nº 3; traga o relatório (versão 2.1) e não se esqueça: "é proibido fumar".
`;

const PROSA_EN = `It was the best of times, it was the worst of times; it was the age of wisdom, it was the age of foolishness. We've seen it before, and they'll see it again: the world doesn't change, it's only the names that do. "I'm not sure," she said, "that you'd agree."

The quick brown fox jumps over the lazy dog. THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG!!! In 2024, roughly 3,141,592 people visited; 42% came back.
`;

const CODIGO = `#include <cstdio>
#include <vector>

// Counts words in a line; returns -1 on error.
static int contar_palavras(const char* linha) {
    int n = 0, dentro = 0;
    for (const char* p = linha; *p != '\\0'; ++p) {
        if (*p == ' ' || *p == '\\t' || *p == '\\n') {
            dentro = 0;
        } else if (!dentro) {
            dentro = 1;
            ++n;
        }
    }
    return n;
}

int main(int argc, char** argv) {
    std::vector<int> v{1, 22, 333, 4444, 55555};
    if (argc < 2) { std::fprintf(stderr, "uso: %s ARQUIVO\\n", argv[0]); return 2; }
    printf("%d\\n", contar_palavras(argv[1]));  /* ok */
    return v.size() > 3 ? 0 : 1;
}

def tokens(texto: str) -> list[str]:
\t"""Divide o texto em palavras."""
\tif not texto:
\t\treturn []
\treturn [p for p in texto.split() if p != '']   # fim

{"nome": "Vindrel", "versao": [0, 1, 0], "ativo": true, "url": "https://example.com/a/b?c=1&d=2"}
<div class="caixa"><a href="/inicio">Início</a></div>
SELECT id, nome FROM usuarios WHERE criado_em >= '2024-01-01' AND ativo = 1;
x = a+b*c/d-e; y=x**2//3; z = [i for i in range(10)]  # list
`;

const MULTILINGUE = `English: Hello, world! How's everything?
Português: Olá, mundo! Tudo bem com você?
Español: ¡Hola, mundo! ¿Qué tal?
Français: Bonjour le monde ! Ça va ? L'été, c'est l'œuvre d'art.
Deutsch: Grüß Gott, Welt! Straße, Größe, Fußgänger.
Русский: Привет, мир! Как дела?
Ελληνικά: Γειά σου, κόσμε! Ωμέγα.
中文：你好，世界！今天天气很好。
日本語：こんにちは、世界！カタカナとひらがな、漢字。ラーメン々
한국어: 안녕하세요, 세계! 한국어 텍스트.
العربية: مرحبا بالعالم! كيف حالك؟ ١٢٣٤٥
עברית: שלום עולם!
हिन्दी: नमस्ते दुनिया! आप कैसे हैं? १२३
ไทย: สวัสดีชาวโลก ภาษาไทยไม่มีช่องว่างระหว่างคำ
Tiếng Việt: Xin chào thế giới! Tiếng Việt có dấu.
Emoji: 👍🏽 👨‍👩‍👧‍👦 🏳️‍🌈 ❤️ 🇧🇷 😀😃😄
`;

// ---------------------------------------------------------------------------------------------
// The table of short cases: [name, text]. Names: [a-z0-9_], unique.

const casos = [];
const adicionar = (nome, texto) => casos.push([nome, texto]);

adicionar("vazio", "");
adicionar("um_espaco", " ");
adicionar("uma_letra", "a");
adicionar("nul_no_meio", "a\u0000b");
adicionar("controles", "\u0001\u0002\u001b[0m\u007f");
adicionar("hello_world", "hello world");
adicionar("ola_mundo", "Olá, mundo!");

// Contractions: every suffix in every case, after a word, alone, and followed by letters.
const contracoes = ["s", "t", "re", "ve", "m", "ll", "d"];
const variantes_caixa = (s) => {
  const saida = new Set();
  for (let m = 0; m < 1 << s.length; m++) {
    let v = "";
    for (let i = 0; i < s.length; i++) v += m & (1 << i) ? s[i].toUpperCase() : s[i];
    saida.add(v);
  }
  return [...saida];
};
for (const c of contracoes) {
  for (const v of variantes_caixa(c)) {
    // e.g. "Re" -> "re_ml": the suffix spells the case of each letter (m: upper, l: lower)
    const rotulo = `${c}_${[...v].map((ch) => (ch === ch.toLowerCase() ? "l" : "m")).join("")}`;
    adicionar(`contracao_${rotulo}_apos_palavra`, `word'${v} Word'${v} WORD'${v}`);
    adicionar(`contracao_${rotulo}_sozinha`, `'${v}`);
    adicionar(`contracao_${rotulo}_mais_letras`, `'${v}ab x'${v}AB`);
  }
}
adicionar("contracao_s_longo", "it'\u017f IT'\u017f '\u017f '\u017fa");
adicionar("contracao_s_longo_maiusculo", "\u017f'S \u017f's");
adicionar("contracao_ligadura_st", "it'\ufb05 x'\ufb06");
adicionar("contracao_kelvin", "it'\u212a x'\u212aB");
adicionar("contracao_apostrofo_tipografico", "it\u2019s don\u2019t we\u2019LL");
adicionar("contracao_frases", "I'm sure you'd've known they'll say it's John's, isn't it? We'RE fine; THEY'VE gone.");
adicionar("contracao_apos_digito", "1990's 2000'S 3'd");
adicionar("contracao_apos_espaco", "x 's y 'll z 'T");
adicionar("contracao_apos_pontuacao", "!'s ?'re .'ll ''s '''t");
adicionar("contracao_apos_marca", "e\u0301's a\u0301'LL");
adicionar("contracao_apos_maiusculas", "ABC's AbC'd aBC'Ve");
adicionar("contracao_fim_de_linha", "don'\nt can'\r\nt it'");

// Apostrophes before letters and other marks.
adicionar("apostrofo_inicio_palavra", "'hello 'Hello 'HELLO");
adicionar("apostrofo_frances", "l'homme d'água c'était aujourd'hui");
adicionar("apostrofo_rock", "rock'n'roll o'clock O'Brien");
adicionar("apostrofo_digitos", "'123 '99 x'1");
adicionar("apostrofos_seguidos", "''''a '' ' ' 'a' \"'\"");
adicionar("apostrofo_antes_de_cjk", "'中文 x'日本");

// Digit runs 1..7 and other numbers.
for (let n = 1; n <= 7; n++) {
  const d = "1234567".slice(0, n);
  adicionar(`digitos_${n}`, d);
  adicionar(`digitos_${n}_entre_letras`, `x${d}y`);
  adicionar(`digitos_${n}_apos_espaco`, `a ${d} b`);
}
adicionar("digitos_longos", "12345678901234567890 00000000 9999999999");
adicionar("numeros_com_pontuacao", "3.14159 1,000,000 R$1.234,56 -42 +7 1e-9 0x1F 10%");
adicionar("digitos_arabe_indicos", "\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668");
adicionar("digitos_devanagari", "\u0967\u0968\u0969\u096a\u096b");
adicionar("digitos_largura_total", "\uff11\uff12\uff13\uff14");
adicionar("digitos_matematicos", "\u{1d7d9}\u{1d7da}\u{1d7db}");
adicionar("numeros_no", "\u2460\u2461\u2462 \u00bd\u00bc \u00b2\u00b3 x\u00b2");
adicionar("numeros_nl", "\u2160\u2161\u2162 \u216b \u3007 \u3021\u3022");
adicionar("numeros_mistura_classes", "1\u00b22\u2460a3\u0661");

// Whitespace runs before words, punctuation, line breaks and the end.
for (let n = 1; n <= 4; n++) {
  const s = " ".repeat(n);
  adicionar(`espacos_${n}_antes_palavra`, `a${s}b`);
  adicionar(`espacos_${n}_antes_pontuacao`, `a${s}!`);
  adicionar(`espacos_${n}_antes_digito`, `a${s}1`);
  adicionar(`espacos_${n}_antes_quebra`, `a${s}\nb`);
  adicionar(`espacos_${n}_no_fim`, `a${s}`);
  adicionar(`espacos_${n}_no_inicio`, `${s}a`);
}
adicionar("espacos_sozinhos", "     ");
adicionar("tabs_antes_palavra", "a\t\tb \tc\t d");
adicionar("tabs_no_fim", "a\t\t");
adicionar("espaco_tab_misturados", "x \t \t y");
adicionar("quebras_so", "\n\n\n");
adicionar("quebras_e_espacos", "a\n\n  b\n \n c  \n\n  ");
adicionar("espacos_antes_cjk", "a   中文");
adicionar("espacos_antes_marca", "a  \u0301b");
adicionar("espacos_antes_emoji", "a   👍");
adicionar("espacos_fim_de_linha_codigo", "x = 1;   \n    y = 2;\t\n\n\tz = 3;");
adicionar("vertical_tab_form_feed", "a\u000bb\u000cc \u000b d");

// CR / LF mixes.
adicionar("crlf", "a\r\nb");
adicionar("cr_sozinho", "a\rb");
adicionar("lfcr", "a\n\rb");
adicionar("crlf_duplo", "a\r\n\r\nb");
adicionar("crlf_com_espacos", "\r\n  \r\n x \r\n");
adicionar("cr_cr_lf", "a\r\r\n b");
adicionar("pontuacao_antes_crlf", "fim.\r\n!!\r\n\r\n?\n\r");
adicionar("espaco_crlf_fim", "a \r\n");
adicionar("barra_antes_quebra", "a/\n b//\r\n c/ \n");

// Unicode whitespace and invisible characters.
adicionar("nbsp", "a\u00a0b");
adicionar("nbsp_duplo", "a\u00a0\u00a0b");
adicionar("espaco_nbsp", "a \u00a0b \u00a0 c");
adicionar("nbsp_inicio", "\u00a0hello \u00a0Hello");
adicionar("nbsp_antes_pontuacao", "a\u00a0! R$\u00a0100");
adicionar("nel", "a\u0085b a \u0085 b\u0085");
adicionar("separador_linha", "a\u2028b \u2028 c\u2029d");
adicionar("espaco_ideografico", "中\u3000文 a\u3000\u3000b");
adicionar("zero_width_space", "a\u200bb \u200b c\u200b");
adicionar("bom_no_meio", "a\ufeffb \ufeffc \ufeff");
adicionar("bom_no_inicio", "\ufeffhello");
adicionar("espacos_unicode_diversos", "a\u1680b\u2000c\u2003d\u2009e\u200af\u202fg\u205fh\u180ei");
adicionar("joiners_sozinhos", "a\u200cb\u200dc \u2060d");

// Combining marks.
adicionar("marca_combinante_e", "e\u0301");
adicionar("cafe_decomposto", "cafe\u0301 Cafe\u0301 CAFE\u0301");
adicionar("marca_sozinha", "\u0301");
adicionar("marca_apos_espaco", " \u0301a \u0301\u0302");
adicionar("marcas_empilhadas", "a\u0301\u0302\u0303\u0304 Z\u0351\u0352\u0353");
adicionar("marca_apos_maiuscula", "A\u0301BC\u0301d Á\u0301");
adicionar("marca_apos_digito", "1\u0301 2\u20e3");
adicionar("marca_apos_pontuacao", "!\u0301 ?\u0303");
adicionar("nao_decomposto", "n\u0303ao a\u0303o c\u0327a\u0303o");

// Letter categories: Lt, Lm, Lo, case transitions.
adicionar("letras_lt", "\u01c5ungla \u01c8ubljana \u01cbo a\u01c5b \u1f88\u1f89");
adicionar("letras_lm", "\u02b0a \u02c6b a\u02b0 \u3005\u3005 \u30fc\u30fc ab\u02bcc");
adicionar("letras_lo", "\u05d0\u05d1 \u00aa \u00ba \u01bb \u{10348}\u{10349}");
adicionar("caixa_camel", "camelCase PascalCase XMLHttpRequest iPhone getHTTPResponseCode");
adicionar("caixa_mista", "ABC ABCdef aBC AbCdEf A a ĀĂą ǅa");
adicionar("letras_matematicas", "\u{1d518}\u{1d52b}\u{1d526} \u{1d400}\u{1d41a}");
adicionar("letras_especiais", "ß ẞ İstanbul ı ǰ ŉ ﬀ ﬁ");
adicionar("grego_cirilico", "Ωμέγα ΣΊΣΥΦΟΣ Привет МИР ёЁ");
adicionar("letra_digito_alternados", "a1b2c3 A1B2 x9Y8 abc123def");

// Scripts.
adicionar("cjk_chines", "你好，世界！今天天气很好。");
adicionar("cjk_japones", "日本語のテキストです。カタカナ、ひらがな。");
adicionar("cjk_coreano", "한국어 텍스트입니다. 안녕하세요!");
adicionar("cjk_com_latim", "中文English混合mixed文本123数字");
adicionar("cjk_extensao_b", "\u{20000}\u{20001}\u{2a6d6}");
adicionar("arabe", "مرحبا بالعالم! كيف حالك؟");
adicionar("arabe_com_marcas", "\u0628\u0650\u0633\u0652\u0645\u0650 \u0627\u0644\u0644\u0651\u064e\u0647\u0650");
adicionar("hebraico", "שָׁלוֹם עוֹלָם");
adicionar("devanagari", "नमस्ते दुनिया! आप कैसे हैं?");
adicionar("tailandes", "สวัสดีชาวโลก ภาษาไทย");
adicionar("vietnamita", "Tiếng Việt có dấu: ử ữ ự ẵ");

// Emoji.
adicionar("emoji_simples", "😀😃😄 👍");
adicionar("emoji_tom_de_pele", "👍🏽 👋🏿 🧑🏻‍💻");
adicionar("emoji_zwj_familia", "👨‍👩‍👧‍👦");
adicionar("emoji_bandeiras", "🇧🇷🇵🇹 🏳️‍🌈 🏴‍☠️");
adicionar("emoji_seletor_variacao", "❤️ ☺️ ✔︎ 1️⃣ #️⃣");
adicionar("emoji_entre_letras", "a👍b ok👌 😀x");

// Spellings of special tokens (counted as text).
const especiais = [
  "<|endoftext|>",
  "<|fim_prefix|>",
  "<|fim_middle|>",
  "<|fim_suffix|>",
  "<|endofprompt|>",
  "<|im_start|>",
  "<|im_end|>",
  "<|im_sep|>",
  "<|startoftext|>",
  "<|start|>",
  "<|end|>",
  "<|message|>",
  "<|channel|>",
  "<|constrain|>",
  "<|return|>",
  "<|call|>",
  "<|reserved_200000|>",
];
for (const e of especiais) adicionar(`especial_${e.slice(2, -2)}`, e);
adicionar("especial_no_texto", "hello<|endoftext|>world <|im_start|>user\nOi<|im_end|>");
adicionar("especial_repetido", "<|endoftext|><|endoftext|> <|endoftext|>");
adicionar("especial_incompleto", "<|endoftext| <| |> <||> <|endoftext|>>");

// Punctuation runs and slashes (o200k takes '/' into the trailing run).
adicionar("pontuacao_runs", "!!! ... ?!?! --- === *** ### @@@");
adicionar("pontuacao_entre_palavras", "a!!!b c...d e--f");
adicionar("pontuacao_antes_quebras", "!\n\n.\r\n;\n\n\n");
adicionar("pontuacao_apos_espaco", " !!! a  ... b \t?");
adicionar("url", "https://example.com/caminho/para/arquivo.html?q=1&x=%20#topo");
adicionar("barras", "a/b//c /// \\\\ / /\n//\n");
adicionar("html", "</div><br/> <a href=\"/x\">y</a>");
adicionar("aspas_tipograficas", "“aspas” ‘simples’ «francesas» „alemãs“");
adicionar("simbolos", "© ® ™ € £ ¥ § ¶ ° ± × ÷ → ← ∞ ≠ ≤ ≥ √ ∑");

// Edge code points.
adicionar("pontos_extremos", "\u{10ffff}\u{e000}\ufffd\ufffe \u{f0000}");
adicionar("substituicao", "a\ufffdb\ufffd\ufffd");

// Longer repeats within one piece.
adicionar("letra_a_100", "a".repeat(100));
adicionar("letra_a_1000", "a".repeat(1000));
adicionar("espacos_100_antes_palavra", " ".repeat(100) + "x");
adicionar("quebras_100", "\n".repeat(100));
adicionar("exclamacoes_300", "!".repeat(300));
adicionar("digitos_100", "7".repeat(100));
adicionar("emoji_100", "😀".repeat(100));
adicionar("palavra_longa", "Pneumoultramicroscopicossilicovulcanoconiótico inconstitucionalissimamente");

// Sample texts.
adicionar("prosa_ptbr", PROSA_PTBR);
adicionar("prosa_en", PROSA_EN);
adicionar("codigo_fonte", CODIGO);
adicionar("multilingue", MULTILINGUE);
adicionar("prosa_ptbr_crlf", PROSA_PTBR.replace(/\n/g, "\r\n"));

// Random mixes (seeded, reproducible): one of whole fragments, one of single code points.
const FRAGMENTOS = [
  "word", "Word", "WORD", "it's", "IT'S", "we'Re", "they'LL", "'ſ", "'s", "'", "'x", "l'homme",
  "1", "12", "123", "1234", "12345", "123456", "1234567", "3.14", "١٢٣", "²", "½", "Ⅻ", "①",
  " ", "  ", "   ", "\t", "\n", "\n\n", "\r\n", "\r", " \n", "  \r\n ", "\u00a0", "\u0085",
  "\u2028", "\u3000", "\u200b", "\ufeff", "\u000b", "\u000c", "e\u0301", "\u0301", "n\u0303",
  "ǅ", "ʰ", "々", "ー", "ª", "א", "camelCase", "XMLHttp", "ação", "coração", "São Paulo",
  "你好", "世界", "日本語", "한국어", "مرحبا", "नमस्ते", "สวัสดี", "Привет", "Ωμέγα",
  "👍🏽", "👨‍👩‍👧‍👦", "🏳️‍🌈", "❤️", "🇧🇷", "😀", "<|endoftext|>", "<|im_start|>", "<|",
  "!", "!!!", "...", "?", "/", "//", "://", "-", "--", "(", ")", "{", "}", ";", "\"", "*",
  "#", "_", "=", "==", "R$", "%", "@", "\u0000", "\u{10ffff}", "\ufffd",
];
const CARACTERES = [
  ..."aZéÇßǅʰ々ªא中あ한م न ส ж Ω",
  ..."0159١²½Ⅻ①",
  " ", " ", " ", "\t", "\n", "\r", "\u00a0", "\u0085", "\u2028", "\u3000", "\u200b",
  "\ufeff", "\u000b", "\u0301", "\u0303", "\u093f", "'", "'", "s", "S", "t", "l", "L", "d",
  "r", "e", "v", "m", "\u017f", "!", ".", "/", "<", "|", ">", "-", "\"", "👍", "🏽", "\u200d",
  "\ufe0f", "\u{1f1e7}", "\u{1f1f7}", "\u{10348}", "\u{20000}", "\ufffd",
].filter((c) => c !== "");

function misturar(semente, pool, bytes_minimos) {
  const g = xorshift32(semente);
  let texto = "";
  while (Buffer.byteLength(texto, "utf8") < bytes_minimos) texto += pool[g.next().value % pool.length];
  return texto;
}
adicionar("mistura_fragmentos_1", misturar(20240601, FRAGMENTOS, 6000));
adicionar("mistura_fragmentos_2", misturar(777, FRAGMENTOS, 6000));
adicionar("mistura_caracteres_1", misturar(31337, CARACTERES, 4000));
adicionar("mistura_caracteres_2", misturar(4242, CARACTERES, 4000));

{
  const nomes = new Set();
  for (const [nome] of casos) {
    if (!/^[a-z0-9_]+$/.test(nome)) throw new Error(`nome inválido: ${nome}`);
    if (nomes.has(nome)) throw new Error(`nome repetido: ${nome}`);
    nomes.add(nome);
  }
}

// Cases whose token ids are stored as well.
const CASOS_COM_IDS = [
  "hello_world",
  "ola_mundo",
  "contracao_frases",
  "contracao_s_longo",
  "digitos_7_apos_espaco",
  "espacos_3_antes_palavra",
  "quebras_e_espacos",
  "crlf_com_espacos",
  "nbsp_antes_pontuacao",
  "cafe_decomposto",
  "caixa_camel",
  "cjk_chines",
  "emoji_zwj_familia",
  "especial_no_texto",
  "barra_antes_quebra",
  "url",
];

// ---------------------------------------------------------------------------------------------
// Long inputs: [name, generator, parameters...].

const LONGOS = [
  ["letra_a_1m", "repetir", "61", "1000000"],
  ["letras_1m", "letras", "2463534242", "1000000"],
  ["espacos_1m", "repetir", "20", "1000000"],
  ["cjk_300k", "cjk", "88172645", "300000"],
  ["exclamacoes_500k", "repetir", "21", "500000"],
  ["base64_1m", "base64", "123456789", "786432"],
];
const PREFIXO_VERIFICADO = 20000; // characters checked against the reference

// ---------------------------------------------------------------------------------------------

const hex = (texto) => Buffer.from(texto, "utf8").toString("hex");
const cabecalho = (linhas) => linhas.map((l) => `# ${l}\n`).join("");
const AVISO = "Gerado por tools/gerar_fixtures.mjs (tiktoken 1.0.22). Não editar à mão.";

let desacordos_alt = 0;
const linhas_contagens = [];
const linhas_ids = [];
for (const [nome, texto] of casos) {
  const contagens = [];
  for (const cod of CODIFICACOES) {
    const ids = codificar_ref(cod, texto);
    contagens.push(ids.length);
    if (CASOS_COM_IDS.includes(nome)) linhas_ids.push(`${nome}\t${cod}\t${ids.join(",")}\t${hex(texto)}\n`);
    const alt = contar_alt(cod, texto);
    if (alt !== ids.length) {
      desacordos_alt++;
      console.log(`aviso: gpt-tokenizer difere em ${nome}/${cod}: ${alt} (referência ${ids.length})`);
    }
  }
  linhas_contagens.push(`${nome}\t${contagens.join("\t")}\t${hex(texto)}\n`);
}
for (const nome of CASOS_COM_IDS)
  if (!casos.some(([n]) => n === nome)) throw new Error(`caso com ids inexistente: ${nome}`);

mkdirSync(destino_textos, { recursive: true });
writeFileSync(
  join(destino, "contagens.tsv"),
  cabecalho([
    AVISO,
    "Uma linha por caso: o nome, a contagem em cada codificação (na ordem da linha de títulos) e o",
    "texto (bytes UTF-8 em hex).",
  ]) +
    `nome\t${CODIFICACOES.join("\t")}\ttexto_hex\n` +
    linhas_contagens.join(""),
);
writeFileSync(
  join(destino, "ids.tsv"),
  cabecalho([AVISO, "nome\tcodificacao\tids separados por vírgula\ttexto_hex (bytes UTF-8)"]) +
    linhas_ids.join(""),
);
console.log(`${casos.length} casos x ${CODIFICACOES.length} codificações; ${CASOS_COM_IDS.length} com ids`);
console.log(`gpt-tokenizer discordou da referência em ${desacordos_alt} contagens curtas (só aviso)`);

const linhas_longos = [];
for (const [nome, gerador, ...parametros] of LONGOS) {
  const texto = GERADORES[gerador](...parametros);
  const bytes = Buffer.from(texto, "utf8");
  const prefixo = texto.slice(0, PREFIXO_VERIFICADO);
  for (const cod of CODIFICACOES) {
    const ref = codificar_ref(cod, prefixo).length;
    const alt = contar_alt(cod, prefixo);
    if (ref !== alt)
      throw new Error(`${nome}/${cod}: gpt-tokenizer ${alt} e tiktoken ${ref} nos primeiros ${PREFIXO_VERIFICADO} caracteres`);
    const contagem = contar_alt(cod, texto);
    linhas_longos.push(
      `${nome}\t${cod}\t${contagem}\t${bytes.length}\t${fnv1a64(bytes)}\t${gerador}\t${parametros.join("\t")}\n`,
    );
  }
  console.log(`${nome}: ${bytes.length} bytes, prefixo confere com a referência`);
}
// An encoding that tiktoken lacks must count exactly like the one that stood in for it.
for (const [nome] of LONGOS) {
  const de = (cod) => linhas_longos.find((l) => l.startsWith(`${nome}\t${cod}\t`)).split("\t")[2];
  for (const cod of CODIFICACOES) {
    const ref = nome_na_referencia(cod, DEFINIDAS, tem_no_tiktoken);
    if (de(cod) !== de(ref)) throw new Error(`${nome}: ${cod} difere de ${ref}`);
  }
}
writeFileSync(
  join(destino, "longos.tsv"),
  cabecalho([
    AVISO,
    "Contagens de gpt-tokenizer 4.1.2, conferido com tiktoken nos primeiros 20000 caracteres de cada entrada.",
    "nome\tcodificacao\tcontagem\tbytes\tfnv1a64\tgerador\tparametros...",
    "repetir HEX N: a unidade (bytes UTF-8 em hex) N vezes",
    "letras S N: N letras 'a' + x % 26; x = xorshift32 (13, 17, 5) a partir de S, avançado antes de cada uso",
    "cjk S N: N caracteres U+4E00 + x % 20902 em UTF-8, x como acima",
    "base64 S N: N bytes x & 0xFF, x como acima, em base64 padrão com '=' e sem quebras de linha",
  ]) + linhas_longos.join(""),
);

// ---------------------------------------------------------------------------------------------
// Sample files and their counts as read by the file rule: strict UTF-8, else Latin-1 (each byte is
// the code point of the same value); then CR LF -> LF and lone CR -> LF; a byte-order mark is kept
// and counted.

function ler_pela_regra(bytes) {
  let texto;
  try {
    texto = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    texto = Array.from(bytes, (b) => String.fromCharCode(b)).join("");
  }
  return texto.replace(/\r\n/g, "\n").replace(/\r/g, "\n");
}

const latim1 = (s) => {
  const b = Buffer.alloc(s.length);
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c > 0xff) throw new Error("fora do Latin-1");
    b[i] = c;
  }
  return b;
};
const PROSA_LATIM1 =
  "Café, ação e coração: não há razão para pânico.\nÀ noite, o avô leu um poema de Camões (séc. XVI).\nFrações: ½ e ¼; 25°C, ±3, «aspas», ñ, ü, ß, ÿ.\n";
const ARQUIVOS = [
  ["prosa_ptbr.txt", Buffer.from(PROSA_PTBR, "utf8")],
  ["prosa_ptbr_crlf.txt", Buffer.from(PROSA_PTBR.replace(/\n/g, "\r\n"), "utf8")],
  ["quebras_mistas.txt", Buffer.from("linha 1\r\nlinha 2\rlinha 3\nlinha 4\r\r\nlinha 5\n\r\nfim\r", "utf8")],
  ["latin1.txt", latim1(PROSA_LATIM1)],
  ["latin1_crlf.txt", latim1("Informação\r\nexceção\rúltima linha é aqui\r\n")],
  // Bytes 0x80-0x9F are the C1 controls in Latin-1 (not Windows-1252's quotes and dashes).
  ["latin1_controles.txt", Buffer.concat([latim1("aspas? "), Buffer.from([0x93, 0x61, 0x94, 0x20, 0x96, 0x20, 0x85, 0x0a])])],
  ["bom_utf8.txt", Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from("Olá, mundo! Ação.\n", "utf8")])],
  ["bom_utf8_crlf.txt", Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from("Título\r\n\r\nTexto com BOM.\r\n", "utf8")])],
  // A BOM followed by invalid UTF-8: the whole file is Latin-1, the BOM bytes become "ï»¿".
  ["bom_com_latin1.txt", Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), latim1("Não é UTF-8.\n")])],
  ["codigo.txt", Buffer.from(CODIGO, "utf8")],
  ["multilingue.txt", Buffer.from(MULTILINGUE, "utf8")],
  ["vazio.txt", Buffer.alloc(0)],
];
const linhas_arquivos = [];
for (const [arquivo, bytes] of ARQUIVOS) {
  writeFileSync(join(destino_textos, arquivo), bytes);
  const texto = ler_pela_regra(bytes);
  for (const cod of CODIFICACOES)
    linhas_arquivos.push(`${arquivo}\t${cod}\t${codificar_ref(cod, texto).length}\n`);
}
writeFileSync(
  join(destino_textos, "contagens.tsv"),
  cabecalho([
    AVISO,
    "Contagem de cada arquivo lido pela regra do programa: UTF-8 estrito, senão Latin-1;",
    "CR LF e CR sozinho viram LF; a marca de ordem de bytes (BOM) é mantida e contada.",
    "arquivo\tcodificacao\tcontagem",
  ]) + linhas_arquivos.join(""),
);
console.log(`${ARQUIVOS.length} arquivos de exemplo em tests/fixtures/textos/`);

for (const e of Object.values(referencia)) e.free();
