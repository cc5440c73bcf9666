#!/usr/bin/env python3
"""Counts the committed fixtures with the Windows vindrel-contar.exe, under Wine, and compares every
count with the reference's.

- tests/fixtures/textos/: the sample files (UTF-8, CR LF, Latin-1, BOM), named on the command line
  all at once, then one alone, then through standard input; plus a copy under a name with
  accents and an emoji, which must come back in the output as given.
- tests/fixtures/contagens.tsv: every text given with -t, in every encoding (texts that cannot be
  a command-line argument, those with a NUL, are left out).
Each encoding is reached through a model that uses it, taken from --modelos. When the Linux
vindrel-contar is given, its --modelos must be identical.

Wine must be set up by the caller (WINEPREFIX and the rest); the arguments reach Wine as UTF-8.
Usage: conferir_contagens.py EXE FIXTURES [VINDREL_CONTAR_LINUX]
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

ESPERA = 120  # seconds for one run of the program


class Conferencia:
    def __init__(self, exe):
        self.exe = exe
        self.certas = 0
        self.erradas = []
        self.repetidas = 0

    def executar(self, argumentos, entrada=b"", pasta=None):
        # Output to files, not pipes: a Wine service started along with the program would
        # inherit a pipe and keep it open after the program ends.
        with tempfile.TemporaryFile() as saida, tempfile.TemporaryFile() as erros:
            r = subprocess.run(
                ["wine", self.exe, *argumentos],
                input=entrada,
                stdout=saida,
                stderr=erros,
                timeout=ESPERA,
                cwd=pasta,
            )
            saida.seek(0)
            erros.seek(0)
            # The Windows C runtime writes CR LF at the end of each line.
            texto = saida.read().decode("utf-8").replace("\r\n", "\n")
            return r.returncode, texto, erros.read().decode("utf-8", "replace")

    def conferir(self, descricao, argumentos, esperado, entrada=b"", pasta=None):
        status, saida, erros = self.executar(argumentos, entrada, pasta)
        if status != 0 and (
            (not saida and not erros.strip()) or "Inconsistency detected by ld.so" in erros
        ):
            # Ended with nothing said at all: the program did not get to run (seen once in
            # about two thousand starts under Wine on a loaded machine). Or Wine's own loader
            # failed a check of its own as the process ended (status 127, seen once in about
            # two thousand runs, after the right count was printed). Once more; the summary
            # says how often this happened.
            self.repetidas += 1
            status, saida, erros = self.executar(argumentos, entrada, pasta)
        if status == 0 and saida == esperado:
            self.certas += 1
        else:
            self.erradas.append(
                f"{descricao}: status {status}, saída {saida!r}, esperado {esperado!r}"
                + (f", erros {erros.strip()!r}" if erros.strip() else "")
            )


def ler_tsv(caminho):
    linhas = []
    for linha in caminho.read_text(encoding="utf-8").splitlines():
        if linha and not linha.startswith("#"):
            linhas.append(linha.split("\t"))
    return linhas


def main():
    exe, fixtures = sys.argv[1], pathlib.Path(sys.argv[2])
    linux = sys.argv[3] if len(sys.argv) > 3 else None
    c = Conferencia(exe)

    status, modelos_texto, erros = c.executar(["--modelos"])
    if status != 0:
        sys.exit(f"vindrel-contar.exe --modelos falhou ({status}): {erros}")
    if linux:
        esperado = subprocess.run(
            [linux, "--modelos"], capture_output=True, check=True, timeout=ESPERA
        ).stdout.decode("utf-8")
        if modelos_texto == esperado:
            c.certas += 1
        else:
            c.erradas.append("--modelos difere do programa para Linux")
    modelo_de = {}
    for linha in modelos_texto.splitlines():
        modelo, codificacao = linha.split("\t")
        modelo_de.setdefault(codificacao, modelo)

    # The sample files.
    textos = fixtures / "textos"
    contagens = {}
    for arquivo, codificacao, n in ler_tsv(textos / "contagens.tsv"):
        contagens.setdefault(codificacao, {})[arquivo] = int(n)
    sem_modelo = sorted(set(contagens) - set(modelo_de))
    with tempfile.TemporaryDirectory() as pasta:
        pasta = pathlib.Path(pasta)
        arquivos = sorted(next(iter(contagens.values())))
        for arquivo in arquivos:
            shutil.copyfile(textos / arquivo, pasta / arquivo)
        acentuado = "coração ação 😀 – prosa.txt"
        shutil.copyfile(textos / "prosa_ptbr_crlf.txt", pasta / acentuado)
        for codificacao, por_arquivo in sorted(contagens.items()):
            if codificacao not in modelo_de:
                continue
            m = modelo_de[codificacao]
            nomes = arquivos + [acentuado]
            valores = [por_arquivo[a] for a in arquivos] + [por_arquivo["prosa_ptbr_crlf.txt"]]
            esperado = "".join(f"{n}\t{a}\n" for a, n in zip(nomes, valores))
            esperado += f"{sum(valores)}\ttotal\n"
            c.conferir(f"arquivos, {codificacao}", ["-m", m, *nomes], esperado, pasta=pasta)
            for arquivo in ("latin1_crlf.txt", "bom_utf8_crlf.txt"):
                n = por_arquivo[arquivo]
                c.conferir(f"{arquivo} sozinho, {codificacao}", ["-m", m, arquivo], f"{n}\n",
                           pasta=pasta)
                c.conferir(f"{arquivo} pela entrada padrão, {codificacao}", ["-m", m],
                           f"{n}\n", entrada=(textos / arquivo).read_bytes())
            c.conferir(f"{acentuado}, {codificacao}", ["-m", m, acentuado],
                       f"{por_arquivo['prosa_ptbr_crlf.txt']}\n", pasta=pasta)

    # The texts, given with -t.
    tabela = ler_tsv(fixtures / "contagens.tsv")
    titulos, casos = tabela[0], tabela[1:]
    codificacoes = titulos[1:-1]
    sem_modelo = sorted(set(sem_modelo) | (set(codificacoes) - set(modelo_de)))
    deixados = 0
    for caso in casos:
        nome, valores, texto = caso[0], caso[1:-1], bytes.fromhex(caso[-1])
        if b"\0" in texto:
            deixados += 1
            continue
        for codificacao, n in zip(codificacoes, valores):
            if codificacao in modelo_de:
                c.conferir(f"-t {nome}, {codificacao}",
                           ["-m", modelo_de[codificacao], "-t", os.fsdecode(texto)], f"{n}\n")

    for erro in c.erradas[:40]:
        print("  DIVERGE:", erro)
    if sem_modelo:
        print(f"  Sem modelo em --modelos, não conferidas: {', '.join(sem_modelo)}")
    print(f"  ({deixados} textos com NUL não cabem num argumento e ficaram de fora)")
    if c.repetidas:
        print(f"  ({c.repetidas} execuções que o Wine não levou ao fim foram repetidas)")
    print(f"Wine: {c.certas} contagens conferidas, {len(c.erradas)} divergentes")
    sys.exit(1 if c.erradas else 0)


if __name__ == "__main__":
    main()
