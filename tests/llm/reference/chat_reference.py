#!/usr/bin/python3
"""Greedy reference replies for the chat-session tests.

Usage: chat_reference.py FOLDER < {"prompts": [[id, ...], ...], "end": [id, ...], "max_tokens": N}

FOLDER is an f32 model folder written by qwen_reference.py; the weights are
read back from its safetensors file and run through that script's float64
forward pass. Writes, per prompt, the greedy reply tokens (stopping before an
end id) and the margin between the best and second-best logit at each step.
"""
import json
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qwen_reference import forward  # noqa: E402


def load(folder):
    with open(os.path.join(folder, "model.safetensors"), "rb") as f:
        size = struct.unpack("<Q", f.read(8))[0]
        header = json.loads(f.read(size))
        data = f.read()
    t = {}
    for name, meta in header.items():
        if name == "__metadata__":
            continue
        assert meta["dtype"] == "F32", "only f32 folders are read back"
        begin, end = meta["data_offsets"]
        t[name] = np.frombuffer(data[begin:end], dtype=np.float32).reshape(meta["shape"]).astype(np.float64)
    with open(os.path.join(folder, "config.json")) as f:
        c = json.load(f)
    c.setdefault("head_dim", c["hidden_size"] // c["num_attention_heads"])
    m = {"embed": t["model.embed_tokens.weight"], "norm": t["model.norm.weight"], "layers": []}
    m["head"] = t.get("lm_head.weight", m["embed"])
    for i in range(c["num_hidden_layers"]):
        p = "model.layers.%d." % i
        L = {
            "in": t[p + "input_layernorm.weight"], "post": t[p + "post_attention_layernorm.weight"],
            "q": t[p + "self_attn.q_proj.weight"], "k": t[p + "self_attn.k_proj.weight"],
            "v": t[p + "self_attn.v_proj.weight"], "o": t[p + "self_attn.o_proj.weight"],
            "gate": t[p + "mlp.gate_proj.weight"], "up": t[p + "mlp.up_proj.weight"],
            "down": t[p + "mlp.down_proj.weight"],
        }
        if p + "self_attn.q_proj.bias" in t:
            L["qb"], L["kb"], L["vb"] = (t[p + "self_attn.%s_proj.bias" % x] for x in "qkv")
        if p + "self_attn.q_norm.weight" in t:
            L["qn"], L["kn"] = t[p + "self_attn.q_norm.weight"], t[p + "self_attn.k_norm.weight"]
        m["layers"].append(L)
    return m, c


def main():
    m, c = load(sys.argv[1])
    request = json.load(sys.stdin)
    results = []
    for prompt in request["prompts"]:
        seq, tokens, margins = list(prompt), [], []
        for _ in range(request["max_tokens"]):
            last = forward(m, c, seq)[-1]
            order = np.argsort(-last, kind="stable")
            margins.append(float(last[order[0]] - last[order[1]]))
            best = int(order[0])
            if best in request["end"]:
                break
            tokens.append(best)
            seq.append(best)
        results.append({"tokens": tokens, "margins": margins})
    json.dump(results, sys.stdout)


if __name__ == "__main__":
    main()
