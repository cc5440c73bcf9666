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

TABELA(vindrel_ranks_r50k_base, VINDREL_ARQUIVO_R50K_BASE)
TABELA(vindrel_ranks_p50k_base, VINDREL_ARQUIVO_P50K_BASE)
TABELA(vindrel_ranks_cl100k_base, VINDREL_ARQUIVO_CL100K_BASE)
TABELA(vindrel_ranks_o200k_base, VINDREL_ARQUIVO_O200K_BASE)

#if defined(__ELF__)
    .section .note.GNU-stack,"",@progbits
#endif
