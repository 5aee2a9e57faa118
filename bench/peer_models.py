#!/usr/bin/env python3
"""Writes the random-weight model of bench_llm_decode (the 0.5B qwen2 shapes) as
a GGUF file with 16-bit float weights, for the side-by-side mode.

usage: peer_models.py GGUF_PY_FOLDER OUT.gguf

GGUF_PY_FOLDER is the peer engine's own Python writer package (kept outside
this repository). Weights are N(0, 0.02), norms 1, attention biases 0; the
vocabulary is a minimal byte vocabulary padded to the embedding's rows. The
peer's quantize tool makes the 8-bit and 4-bit files from this one.
"""
import sys

HIDDEN, LAYERS, HEADS, KV_HEADS, INTER, VOCAB = 896, 24, 14, 2, 4864, 151936
HEAD_DIM = HIDDEN // HEADS


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[3], file=sys.stderr)
        return 2
    sys.path.insert(0, sys.argv[1])
    import numpy as np
    import gguf

    rng = np.random.default_rng(7)
    w = gguf.GGUFWriter(sys.argv[2], "qwen2")
    w.add_context_length(4096)
    w.add_embedding_length(HIDDEN)
    w.add_block_count(LAYERS)
    w.add_feed_forward_length(INTER)
    w.add_head_count(HEADS)
    w.add_head_count_kv(KV_HEADS)
    w.add_layer_norm_rms_eps(1e-6)
    w.add_rope_freq_base(1000000.0)
    w.add_file_type(gguf.LlamaFileType.MOSTLY_F16)

    # Byte tokens plus plain fillers up to the embedding's size: the benchmark
    # feeds token ids, so only the count matters.
    tokens = ["<unk>", "<s>", "</s>"] + [f"<0x{b:02X}>" for b in range(256)]
    types = [gguf.TokenType.UNKNOWN, gguf.TokenType.CONTROL, gguf.TokenType.CONTROL] + [gguf.TokenType.BYTE] * 256
    tokens += [f"t{i}" for i in range(len(tokens), VOCAB)]
    types += [gguf.TokenType.NORMAL] * (VOCAB - len(types))
    w.add_tokenizer_model("llama")
    w.add_token_list(tokens)
    w.add_token_types(types)
    w.add_token_scores([0.0] * VOCAB)
    w.add_bos_token_id(1)
    w.add_eos_token_id(2)

    def matrix(name: str, rows: int, cols: int) -> None:
        w.add_tensor(name, (rng.standard_normal((rows, cols), dtype=np.float32) * 0.02).astype(np.float16))

    def vector(name: str, n: int, value: float) -> None:
        w.add_tensor(name, np.full(n, value, dtype=np.float32))

    matrix("token_embd.weight", VOCAB, HIDDEN)
    for l in range(LAYERS):
        p = f"blk.{l}."
        vector(p + "attn_norm.weight", HIDDEN, 1.0)
        vector(p + "ffn_norm.weight", HIDDEN, 1.0)
        matrix(p + "attn_q.weight", HEADS * HEAD_DIM, HIDDEN)
        matrix(p + "attn_k.weight", KV_HEADS * HEAD_DIM, HIDDEN)
        matrix(p + "attn_v.weight", KV_HEADS * HEAD_DIM, HIDDEN)
        vector(p + "attn_q.bias", HEADS * HEAD_DIM, 0.0)
        vector(p + "attn_k.bias", KV_HEADS * HEAD_DIM, 0.0)
        vector(p + "attn_v.bias", KV_HEADS * HEAD_DIM, 0.0)
        matrix(p + "attn_output.weight", HIDDEN, HEADS * HEAD_DIM)
        matrix(p + "ffn_gate.weight", INTER, HIDDEN)
        matrix(p + "ffn_up.weight", INTER, HIDDEN)
        matrix(p + "ffn_down.weight", HIDDEN, INTER)
    vector("output_norm.weight", HIDDEN, 1.0)

    w.write_header_to_file()
    w.write_kv_data_to_file()
    w.write_tensors_to_file()
    w.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
