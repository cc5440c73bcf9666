// The rank tables made at build time (tools/compilar_ranks.py), embedded read-only in the
// executable so that nothing is looked up or downloaded at run time.
#if defined(_WIN32)
    .section .rdata,"dr"
#else
    .section .rodata
#endif

#if defined(__ELF__)
#define VISIBILIDADE(nome) .hidden nome
#else
#define VISIBILIDADE(nome)
#endif

#define TABELA(nome, arquivo)                     \
    .balign 64;                                   \
    .globl nome;                                  \
    VISIBILIDADE(nome);                           \
nome:                                             \
    .incbin arquivo;                              \
    .globl nome##_fim;                            \
    VISIBILIDADE(nome##_fim);                     \
nome##_fim:

// One table per rank file of codificacoes.def; the build defines VINDREL_ARQUIVO_<arquivo> as the
// path of its converted table. 64-byte alignment: tabela_ranks reads the table in place as u32
// words and checks that it is aligned.
#define VINDREL_DADOS(arquivo, sha256) TABELA(vindrel_ranks_##arquivo, VINDREL_ARQUIVO_##arquivo)
#include "encoder/codificacoes.def"

#if defined(__ELF__)
    .section .note.GNU-stack,"",@progbits
#endif
