#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (tests/fuzz/sementes/) from the committed fixtures
and a few edge cases of each input kind. The seeds are committed; run this again after the
fixtures change. Usage: tools/gerar_sementes_fuzz.py"""
import pathlib
import shutil

raiz = pathlib.Path(__file__).resolve().parent.parent
fixtures = raiz / "tests" / "fixtures"
destino = raiz / "tests" / "fuzz" / "sementes"

# Fixture texts above this size add little that the real texts below do not.
maior_caso = 1100


def escrever(pasta, nome, dados):
    caminho = destino / pasta / nome
    caminho.parent.mkdir(parents=True, exist_ok=True)
    caminho.write_bytes(dados)


def casos_das_fixtures():
    vistos = set()
    for linha in (fixtures / "contagens.tsv").read_text(encoding="utf-8").splitlines():
        if linha.startswith("#") or linha.startswith("nome\t"):
            continue
        campos = linha.split("\t")
        texto = bytes.fromhex(campos[-1])
        if len(texto) <= maior_caso and texto not in vistos:
            vistos.add(texto)
            yield campos[0], texto


def main():
    shutil.rmtree(destino, ignore_errors=True)
    escrever(".", ".gitattributes",
             b"# Seeds are fuzz inputs byte for byte: never convert line endings.\n* -text\n")
    reais = {p.name: p.read_bytes() for p in sorted((fixtures / "textos").glob("*.txt"))}

    # Texts (encoder and pre-tokenizer): the fixture cases, and bytes that are not UTF-8.
    for nome, texto in casos_das_fixtures():
        escrever("texto", nome, texto)
    invalidos = {
        "invalido_continuacao_solta": b"abc\x80def",
        "invalido_truncado_no_fim": b"S\xc3",
        "invalido_sobrelongo": b"\xc0\xaf\xe0\x80\xaf",
        "invalido_surrogate": b"\xed\xa0\x80\xed\xbf\xbf",
        "invalido_acima_de_10ffff": b"\xf4\x90\x80\x80",
        "invalido_latin1": "Ol\u00e1, cora\u00e7\u00e3o".encode("latin-1"),
    }
    for nome, dados in invalidos.items():
        escrever("texto", nome, dados)

    # File contents: the sample files, UTF-16 in both orders, and mixtures of line ends and NUL.
    for nome, dados in reais.items():
        escrever("arquivo", nome, dados)
    texto16 = "Ol\u00e1\r\nmundo \U0001F600\rfim\n"
    arquivos = {
        "utf16le_com_marca": b"\xff\xfe" + texto16.encode("utf-16-le"),
        "utf16be_com_marca": b"\xfe\xff" + texto16.encode("utf-16-be"),
        "utf16le_surrogate_solto": b"\xff\xfe" + "a".encode("utf-16-le") + b"\x00\xd8" + b"b\x00",
        "utf16be_byte_impar": b"\xfe\xff\x00a\x00",
        "so_marca_utf16le": b"\xff\xfe",
        "nul_e_quebras": b"a\x00\r\r\n\n\x00\r",
        "cr_no_fim": b"linha\r",
        "marca_utf8_e_cr": b"\xef\xbb\xbf\r\n\r",
        "latin1_cr_lf": b"\xe9\r\n\xe7\r",
    }
    for nome, dados in arquivos.items():
        escrever("arquivo", nome, dados)

    # Command lines: one byte with the number of arguments, each argument ended by NUL, then
    # standard input (see tests/fuzz/fuzz_contador.cpp).
    def linha(*argumentos, entrada=b""):
        return bytes([len(argumentos)]) + b"".join(a + b"\x00" for a in argumentos) + entrada

    comandos = {
        "entrada_padrao": linha(entrada=reais["prosa_ptbr.txt"][:300]),
        "entrada_padrao_latin1_crlf": linha(entrada=reais["latin1_crlf.txt"]),
        "texto": linha(b"-t", "Ol\u00e1, mundo!".encode()),
        "texto_invalido": linha(b"-t", b"\xff"),
        "modelo_e_arquivos": linha(b"-m", b"gpt-4o", b"a.txt", b"b.txt", b"-", entrada=b"x\r\n"),
        "modelo_desconhecido": linha(b"--modelo", b"nao-existe", b"vazio"),
        "pasta_e_inexistente": linha(b"pasta", b"nao-existe", b"a.txt"),
        "modelos": linha(b"--modelos"),
        "ajuda": linha(b"-h"),
        "versao": linha(b"-V"),
        "fim_das_opcoes": linha(b"--", b"-t", b"a.txt"),
        "opcao_sem_valor": linha(b"-m"),
        "texto_com_arquivo": linha(b"-t", b"x", b"a.txt"),
        "texto_duas_vezes": linha(b"-t", b"x", b"-t", b"y"),
        "opcao_desconhecida": linha(b"--nada"),
        "argumento_vazio": linha(b"", entrada=b"abc"),
    }
    for nome, dados in comandos.items():
        escrever("contador", nome, dados)

    # Wide text: the same units read as UTF-16 and as UTF-32, little-endian.
    largos = {
        "utf16_multilingue": reais["multilingue.txt"].decode("utf-8")[:200].encode("utf-16-le"),
        "utf16_surrogates_soltos": b"a\x00\x00\xd8b\x00\x00\xdc\x00\xdc\x00\xd8",
        "utf16_par_invertido": b"\x00\xdc\x00\xd8",
        "utf32_emoji_e_acima": "x\U0001F600".encode("utf-32-le") + b"\x00\x00\x11\x00",
        "utf32_surrogate": b"\x00\xd8\x00\x00",
        "utf8_misturado": "Ol\u00e1 \U0001F600".encode() + b"\xe2\x82\xff\xc3",
    }
    for nome, dados in largos.items():
        escrever("texto_largo", nome, dados)


if __name__ == "__main__":
    main()
