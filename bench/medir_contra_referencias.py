#!/usr/bin/env python3
"""Measures vindrel-contar, as a whole process, against the reference encoders in-process, and
judges the speed goals as ratios within one run. Started by bench/medir_contra_referencias.sh,
which builds the programs and installs the reference encoders first; prints a Markdown report.

Goals (all ratios measured in this same run, so that a busy or different machine cannot move
them):
  1. every corpus, cl100k_base and o200k_base: vindrel-contar >= 20x the fastest reference;
  2. every long input >= 1/3 of English prose (vindrel-contar against itself);
  3. a 100 MB file >= 1.8x faster on all cores than on one (the first of them), same count; a
     paragraph no slower on all cores than on one;
  4. a file of more than 2 GiB with peak resident memory under 128 MB, the right count, at full
     speed (at least 3/4 of the 100 MB file's).
"""

import argparse
import json
import math
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

RAIZ = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FERRAMENTAS = os.path.join(RAIZ, "tools")

MODELOS = {"cl100k_base": "gpt-4", "o200k_base": "gpt-4o"}
CORPORA = [
    ("prosa_en", "prosa em inglês"),
    ("codigo", "código-fonte (C)"),
    ("multilingue", "multilíngue"),
    ("portugues", "português do Brasil"),
]
ANCORAS = [
    ("tiktoken", "tiktoken (WASM)"),
    ("tiktoken-node", "tiktoken-node (nativo)"),
    ("gpt-tokenizer", "gpt-tokenizer"),
]
META_ANCORAS = 20.0
META_LONGOS = 1 / 3
META_NUCLEOS = 1.8
PARES_NUCLEOS = 7  # pairs of runs of the 100 MB file, one core and all
META_PARAGRAFO = 1.10  # all cores may take at most this much of one core's time on a paragraph
META_MEMORIA_MB = 128
META_VELOCIDADE_GRANDE = 0.75
BYTES_MEDIO = 100e6  # the file for all cores against one
BYTES_GRANDE = 2**31 + 1  # the file for memory: more than 2 GiB
LIMITE_VIGIA_MB = 6000  # a run past this resident size is stopped (the machine is shared)

diferencas = []  # counts that disagree, for the exit status


def mb_s(n_bytes, segundos):
    return n_bytes / 1e6 / max(segundos, 1e-9)


def marca(ok):
    return "PASSA" if ok else "FALHA"


class execucao:
    def __init__(self, saida, status, segundos, cpu, rss_kb, interrompida):
        self.saida = saida
        self.status = status
        self.segundos = segundos
        self.cpu = cpu
        self.rss_kb = rss_kb
        self.interrompida = interrompida


def executar(argv, vigiar=False):
    """Runs a program as a whole process: wall-clock time from spawn to exit, CPU time and peak
    resident memory of that child alone (wait4). With `vigiar`, a thread stops it if its resident
    memory passes LIMITE_VIGIA_MB."""
    with tempfile.TemporaryFile() as saida:
        acoes = [(os.POSIX_SPAWN_DUP2, saida.fileno(), 1)]
        caminho = shutil.which(argv[0]) or argv[0]
        t0 = time.perf_counter()
        pid = os.posix_spawn(caminho, argv, os.environ, file_actions=acoes)
        interrompida = []
        parar = threading.Event()
        if vigiar:

            def vigia():
                while not parar.wait(0.05):
                    try:
                        with open(f"/proc/{pid}/status") as f:
                            for linha in f:
                                if linha.startswith("VmRSS:"):
                                    if int(linha.split()[1]) > LIMITE_VIGIA_MB * 1024:
                                        interrompida.append(True)
                                        os.kill(pid, 9)
                                    break
                    except (OSError, ValueError):
                        return

            fio = threading.Thread(target=vigia, daemon=True)
            fio.start()
        _, status, uso = os.wait4(pid, 0)
        segundos = time.perf_counter() - t0
        parar.set()
        saida.seek(0)
        texto = saida.read().decode("utf-8", "replace")
    return execucao(
        texto,
        os.waitstatus_to_exitcode(status),
        segundos,
        uso.ru_utime + uso.ru_stime,
        uso.ru_maxrss,
        bool(interrompida),
    )


def contar_nosso(contar, modelo, arquivo, prefixo=(), vigiar=False):
    r = executar([*prefixo, contar, "-m", modelo, arquivo], vigiar=vigiar)
    tokens = int(r.saida.strip()) if r.status == 0 and r.saida.strip().isdigit() else None
    return tokens, r


def medir_nosso(contar, modelo, arquivo, repeticoes):
    """Median wall-clock time of `repeticoes` whole runs; the count of every run must agree."""
    tempos, contagens = [], set()
    for _ in range(repeticoes):
        tokens, r = contar_nosso(contar, modelo, arquivo)
        contagens.add(tokens)
        tempos.append(r.segundos)
    tokens = contagens.pop() if len(contagens) == 1 else None
    return tokens, statistics.median(tempos)


def medir_contra_prosa(contar, modelo, arquivo, prosa, repeticoes):
    """A long input against English prose, in alternating runs of the two (input, prose, input,
    ...): the median of the input's times, and the median over the pairs of its speed over the
    prose's. The two runs of a pair follow each other, so a machine whose speed drifts during the
    measurement moves both alike, and not their ratio."""
    tempos, razoes, contagens = [], [], set()
    tamanho, tamanho_prosa = os.path.getsize(arquivo), os.path.getsize(prosa)
    for _ in range(repeticoes):
        tokens, r = contar_nosso(contar, modelo, arquivo)
        _, rp = contar_nosso(contar, modelo, prosa)
        contagens.add(tokens)
        tempos.append(r.segundos)
        razoes.append((tamanho / r.segundos) / (tamanho_prosa / rp.segundos))
    tokens = contagens.pop() if len(contagens) == 1 else None
    return tokens, statistics.median(tempos), statistics.median(razoes)


def medir_ancora(ancora, codificacao, arquivos, aquecimento=None):
    argv = ["node", os.path.join(FERRAMENTAS, "medir_ancoras.mjs"), ancora, codificacao]
    if aquecimento:
        argv += ["--aquecimento", aquecimento]
    r = subprocess.run(argv + arquivos, capture_output=True, text=True, cwd=FERRAMENTAS)
    if r.returncode == 3:
        return None  # this encoding does not exist in that reference
    if r.returncode != 0:
        raise RuntimeError(f"{ancora} {codificacao}: {r.stderr.strip()}")
    return [json.loads(linha) for linha in r.stdout.splitlines() if linha.strip()]


def gravar(caminho, dados):
    with open(caminho, "wb") as f:
        f.write(dados)


def repetir(caminho, unidade, vezes):
    with open(caminho, "wb") as f:
        for _ in range(vezes):
            f.write(unidade)


def emenda_neutra(pasta, unidade, codificacao):
    """True when the text repeated counts as the repetitions of its count: it ends with a line
    break and starts with no white space, so that no piece spans two copies; checked with the
    reference on the last lines followed by the first ones."""
    if not unidade.endswith(b"\n") or unidade[:1].isspace():
        return False
    fim = unidade[unidade.rfind(b"\n", 0, len(unidade) - 2000) + 1 :]
    inicio = unidade[: unidade.find(b"\n", 2000) + 1]
    caminhos = []
    for nome, dados in (("fim", fim), ("inicio", inicio), ("emenda", fim + inicio)):
        caminhos.append(os.path.join(pasta, f"emenda_{nome}.txt"))
        gravar(caminhos[-1], dados)
    n_fim, n_inicio, n_emenda = (
        r["tokens"] for r in medir_ancora("tiktoken", codificacao, caminhos)
    )
    return n_emenda == n_fim + n_inicio


def ler_longos():
    """Expected counts of the long inputs: tests/fixtures/longos.tsv."""
    esperado = {}
    with open(os.path.join(RAIZ, "tests", "fixtures", "longos.tsv"), encoding="utf-8") as f:
        for linha in f:
            if linha.startswith("#") or not linha.strip():
                continue
            campos = linha.rstrip("\n").split("\t")
            esperado[(campos[0], campos[1])] = int(campos[2])
    return esperado


def carga():
    """The load average over the last minute, to tell a busy machine from an idle one."""
    try:
        with open("/proc/loadavg") as f:
            return f.read().split()[0]
    except OSError:
        return "?"


def paragrafo_de(texto):
    """A paragraph of ordinary prose (400 to 1500 bytes, between blank lines)."""
    for bloco in texto.split(b"\n\n"):
        bloco = bloco.strip(b"\n")
        if 400 <= len(bloco) <= 1500 and bloco.count(b" ") > 40:
            return bloco + b"\n"
    return texto[:800]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--contar", required=True, help="o executável vindrel-contar")
    ap.add_argument("--bench", required=True, help="o executável vindrel-bench")
    ap.add_argument("--limite-mb", type=int, default=4, help="tamanho de cada corpus (MB)")
    ap.add_argument("--repeticoes", type=int, default=5, help="execuções de vindrel-contar")
    ap.add_argument("--codificacoes", default="cl100k_base,o200k_base")
    ap.add_argument("--sem-grandes", action="store_true", help="pula os arquivos de 100 MB e 2 GiB")
    ap.add_argument("--pasta", help="pasta temporária (padrão: uma nova em $TMPDIR)")
    o = ap.parse_args()
    codificacoes = o.codificacoes.split(",")
    pasta = tempfile.mkdtemp(prefix="vindrel-medicao-", dir=o.pasta)
    try:
        return medir(o, codificacoes, pasta)
    finally:
        shutil.rmtree(pasta, ignore_errors=True)


def medir(o, codificacoes, pasta):
    subprocess.run(
        [o.bench, "--gravar-corpus", pasta, "--limite-mb", str(o.limite_mb),
         "--codificacoes", ",".join(codificacoes)],
        check=True, stdout=subprocess.DEVNULL,
    )
    arquivo = {nome: os.path.join(pasta, nome + ".txt") for nome, _ in CORPORA}
    tamanho = {nome: os.path.getsize(caminho) for nome, caminho in arquivo.items()}

    commit = subprocess.run(
        ["git", "-C", RAIZ, "describe", "--always", "--dirty"], capture_output=True, text=True
    ).stdout.strip()
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    nucleos = sorted(os.sched_getaffinity(0))
    print(f"Uma execução de `bench/medir_contra_referencias.sh` em {time.strftime('%Y-%m-%d')}, "
          f"código `{commit}`, {len(nucleos)} núcleos ({cpu}), {platform.system()}; carga média "
          f"no início: {carga()}.")
    print("MB = 10^6 bytes. `vindrel-contar -m MODELO ARQUIVO` é medido como processo inteiro "
          f"(do início ao fim do processo; mediana de {o.repeticoes} execuções); cada referência "
          "é medida dentro do Node, numa só passada sobre o texto, depois de aquecida em outro "
          "texto (1 MB do corpus de código; o de código aquece na prosa), num processo novo para "
          "cada texto. As metas são razões medidas nesta mesma execução.\n")
    print("Corpora:\n")
    print("| texto | bytes | origem |")
    print("|---|---:|---|")
    origens = {
        "prosa_en": "`/usr/share/common-licenses/*`, `/usr/share/doc/*/copyright`",
        "codigo": "`/usr/include/**/*.h`",
        "multilingue": "textos traduzidos de `/usr/share/locale/*/LC_MESSAGES/*.mo`",
        "portugues": "textos traduzidos de `/usr/share/locale/pt_BR/LC_MESSAGES/*.mo`",
    }
    for nome, titulo in CORPORA:
        print(f"| {titulo} | {tamanho[nome]} | {origens[nome]} |")
    print()
    sys.stdout.flush()

    # Goal 1: against the references.
    print("#### Meta 1: pelo menos 20x a referência mais rápida\n")
    print("| texto | codificação | " + " | ".join(t for _, t in ANCORAS)
          + " | `vindrel-contar` | razão à melhor | meta |")
    print("|---|---|" + "---:|" * (len(ANCORAS) + 2) + "---|")
    meta1 = True
    for cod in codificacoes:
        for nome, titulo in CORPORA:
            aquecimento = arquivo["prosa_en" if nome == "codigo" else "codigo"]
            celulas, contagens, melhor = [], {}, 0.0
            for ancora, _ in ANCORAS:
                r = medir_ancora(ancora, cod, [arquivo[nome]], aquecimento)
                if r is None:
                    celulas.append("—")
                    continue
                v = mb_s(r[0]["bytes"], r[0]["segundos"])
                contagens[ancora] = r[0]["tokens"]
                melhor = max(melhor, v)
                celulas.append(f"{v:.1f}")
            tokens, segundos = medir_nosso(o.contar, MODELOS[cod], arquivo[nome], o.repeticoes)
            nosso = mb_s(tamanho[nome], segundos)
            razao = nosso / melhor if melhor else 0
            ok = razao >= META_ANCORAS
            meta1 = meta1 and ok
            nota = ""
            todas = set(contagens.values()) | {tokens}
            if len(todas) != 1:
                diferencas.append(f"{nome} {cod}: {contagens} vindrel-contar={tokens}")
                nota = " (contagens diferem!)"
            print(f"| {titulo} | {cod} | " + " | ".join(celulas)
                  + f" | {nosso:.1f} | {razao:.1f}x | {marca(ok)}{nota} |")
            sys.stdout.flush()
    print("\nMB/s. Todas as contagens conferem entre as referências e `vindrel-contar`, salvo "
          "onde indicado. tiktoken-node 0.0.7 não tem `o200k_base` (—).\n")

    # Goal 2: long inputs against English prose, ours only.
    print("#### Meta 2: nenhuma entrada longa abaixo de 1/3 da prosa em inglês\n")
    print("| entrada | codificação | bytes | `vindrel-contar` MB/s | razão à prosa | meta |")
    print("|---|---|---:|---:|---:|---|")
    esperados = ler_longos()
    longos = list(dict.fromkeys(n for (n, _) in esperados))
    meta2 = True
    for cod in codificacoes:
        for nome in longos:
            caminho = os.path.join(pasta, nome + ".txt")
            if not os.path.exists(caminho) or (nome, cod) not in esperados:
                continue
            tokens, segundos, razao = medir_contra_prosa(
                o.contar, MODELOS[cod], caminho, arquivo["prosa_en"], o.repeticoes)
            v = mb_s(os.path.getsize(caminho), segundos)
            ok = razao >= META_LONGOS
            meta2 = meta2 and ok
            nota = ""
            if tokens != esperados[(nome, cod)]:
                diferencas.append(f"{nome} {cod}: {tokens} != {esperados[(nome, cod)]}")
                nota = f" (contagem {tokens}, esperada {esperados[(nome, cod)]}!)"
            print(f"| `{nome}` | {cod} | {os.path.getsize(caminho)} | {v:.1f} | {razao:.2f} "
                  f"| {marca(ok)}{nota} |")
            sys.stdout.flush()
    print("\nA razão é a mediana, sobre pares de execuções alternadas (a entrada, depois a prosa), "
          "da velocidade da entrada sobre a da prosa no mesmo par. Contagens conferidas com "
          "`tests/fixtures/longos.tsv`.\n")

    meta3 = meta4 = None
    if not o.sem_grandes:
        meta3, meta4 = medir_grandes(o, codificacoes, pasta, arquivo)

    print("#### Resumo\n")
    print(f"Carga média no fim: {carga()}.\n")
    print(f"- Meta 1 (>= {META_ANCORAS:.0f}x a referência mais rápida, todo texto): {marca(meta1)}")
    print(f"- Meta 2 (entradas longas >= 1/3 da prosa): {marca(meta2)}")
    if meta3 is not None:
        print(f"- Meta 3 (100 MB >= {META_NUCLEOS}x com todos os núcleos; parágrafo sem custo): "
              f"{marca(meta3)}")
        print(f"- Meta 4 (> 2 GiB com memória < {META_MEMORIA_MB} MB, mesma contagem, mesma "
              f"velocidade): {marca(meta4)}")
    if diferencas:
        print("\nContagens que diferem:\n")
        for d in diferencas:
            print(f"- {d}")
    else:
        print("- Todas as contagens conferem.")
    return 1 if diferencas else 0


def medir_grandes(o, codificacoes, pasta, arquivo):
    # The prose without its leading white space (a licence text may start with a blank line), so
    # that its copies join at a piece boundary.
    with open(arquivo["prosa_en"], "rb") as f:
        unidade = f.read().lstrip()
    caminho_unidade = os.path.join(pasta, "unidade.txt")
    gravar(caminho_unidade, unidade)
    # One core is the first of those this run may use, so that both sides run on the same
    # processors (on a machine of two, `taskset -c 0` against both).
    nucleos = sorted(os.sched_getaffinity(0))
    todos = ",".join(str(n) for n in nucleos)
    um = [shutil.which("taskset") or "taskset", "-c", str(nucleos[0])]
    varios = [shutil.which("taskset") or "taskset", "-c", todos]
    vezes_100 = math.ceil(BYTES_MEDIO / len(unidade))
    vezes_2g = math.ceil(BYTES_GRANDE / len(unidade))
    grande = os.path.join(pasta, "grande.txt")
    paragrafo = os.path.join(pasta, "paragrafo.txt")
    gravar(paragrafo, paragrafo_de(unidade))

    print("#### Meta 3: todos os núcleos\n")
    print(f"Prosa em inglês repetida {vezes_100} vezes; `taskset -c {nucleos[0]}` (um núcleo) "
          f"contra `taskset -c {todos}` (todos), em {PARES_NUCLEOS} pares de execuções "
          f"alternadas: MB/s da mediana dos tempos, razão da mediana das razões dos pares; o "
          f"parágrafo ({os.path.getsize(paragrafo)} bytes), mediana de 21.\n")
    print("| arquivo | codificação | um núcleo MB/s | todos MB/s | razão | contagem | meta |")
    print("|---|---|---:|---:|---:|---|---|")
    repetir(grande, unidade, vezes_100)
    bytes_100 = os.path.getsize(grande)
    # The count of the repeated prose is the reference's count of one copy times the repetitions
    # when no piece spans two copies.
    por_copia = {
        cod: medir_ancora("tiktoken", cod, [caminho_unidade])[0]["tokens"]
        if emenda_neutra(pasta, unidade, cod)
        else None
        for cod in codificacoes
    }
    meta3 = True
    velocidade_100 = {}
    for cod in codificacoes:
        modelo = MODELOS[cod]
        esperado = por_copia[cod] * vezes_100 if por_copia[cod] is not None else None
        # The two runs of a pair follow each other, so a machine whose speed drifts moves both
        # alike, and not their ratio.
        t_um, t_varios, razoes, contagens = [], [], [], set()
        for _ in range(PARES_NUCLEOS):
            n, r = contar_nosso(o.contar, modelo, grande, um)
            t_um.append(r.segundos)
            contagens.add(n)
            n, r_varios = contar_nosso(o.contar, modelo, grande, varios)
            t_varios.append(r_varios.segundos)
            contagens.add(n)
            razoes.append(r.segundos / r_varios.segundos)
        s_um, s_varios = statistics.median(t_um), statistics.median(t_varios)
        velocidade_100[cod] = mb_s(bytes_100, s_varios)
        razao = statistics.median(razoes)
        contagem = contagens.pop() if len(contagens) == 1 else None
        certa = contagem is not None and (esperado is None or contagem == esperado)
        if not certa:
            diferencas.append(f"100 MB {cod}: {contagem} (esperada {esperado})")
        ok = razao >= META_NUCLEOS and certa
        meta3 = meta3 and ok
        conferida = "igual nos dois" + (", = referência × vezes" if esperado else "")
        print(f"| {bytes_100 / 1e6:.0f} MB | {cod} | {mb_s(bytes_100, s_um):.1f} "
              f"| {velocidade_100[cod]:.1f} | {razao:.2f}x "
              f"| {contagem if certa else 'DIFERE'} ({conferida}) | {marca(ok)} |")
        sys.stdout.flush()

        t_um, t_varios = [], []
        for _ in range(21):
            t_um.append(contar_nosso(o.contar, modelo, paragrafo, um)[1].segundos)
            t_varios.append(contar_nosso(o.contar, modelo, paragrafo, varios)[1].segundos)
        m_um, m_varios = statistics.median(t_um) * 1e3, statistics.median(t_varios) * 1e3
        ok = m_varios <= m_um * META_PARAGRAFO
        meta3 = meta3 and ok
        print(f"| parágrafo | {cod} | {m_um:.2f} ms | {m_varios:.2f} ms | {m_um / m_varios:.2f}x "
              f"| | {marca(ok)} (todos <= {META_PARAGRAFO:.2f} × um) |")
        sys.stdout.flush()
    print()

    print("#### Meta 4: arquivo maior que 2 GiB\n")
    print(f"Prosa em inglês repetida {vezes_2g} vezes, uma execução com todos os núcleos; memória "
          "residente máxima pelo `wait4` (uma execução que passe de "
          f"{LIMITE_VIGIA_MB} MB é interrompida).\n")
    print("| arquivo | codificação | MB/s | razão ao de 100 MB | memória máxima | contagem | meta |")
    print("|---|---|---:|---:|---:|---|---|")
    repetir(grande, unidade, vezes_2g)
    bytes_2g = os.path.getsize(grande)
    meta4 = True
    for cod in codificacoes:
        esperado = por_copia[cod] * vezes_2g if por_copia[cod] is not None else None
        contagem, r = contar_nosso(o.contar, MODELOS[cod], grande, vigiar=True)
        v = mb_s(bytes_2g, r.segundos)
        razao = v / velocidade_100[cod]
        memoria = r.rss_kb / 1024
        certa = contagem is not None and (esperado is None or contagem == esperado)
        if r.interrompida:
            texto_contagem = f"interrompida ao passar de {LIMITE_VIGIA_MB} MB"
        elif not certa:
            texto_contagem = f"{contagem} (esperada {esperado})"
            diferencas.append(f"2 GiB {cod}: {contagem} (esperada {esperado})")
        else:
            texto_contagem = f"{contagem}" + (" (= referência × vezes)" if esperado else "")
        ok = (certa and not r.interrompida and memoria < META_MEMORIA_MB
              and razao >= META_VELOCIDADE_GRANDE)
        meta4 = meta4 and ok
        print(f"| {bytes_2g / 2**30:.2f} GiB | {cod} | {v:.1f} | {razao:.2f} | {memoria:.0f} MB "
              f"| {texto_contagem} | {marca(ok)} |")
        sys.stdout.flush()
    print(f"\nMeta: memória < {META_MEMORIA_MB} MB, contagem = contagem da referência na prosa × "
          f"vezes, velocidade >= {META_VELOCIDADE_GRANDE} da do arquivo de 100 MB.\n")
    os.remove(grande)
    return meta3, meta4


if __name__ == "__main__":
    sys.exit(main())
