#!/usr/bin/python3
"""Writes tiny random qwen2/qwen3 model folders and their reference logits.

Usage: qwen_reference.py OUT_DIR CASE...   where CASE is ARCH-WEIGHTS-HEAD[-sharded][-long][-gN]
  ARCH     qwen2 | qwen3
  WEIGHTS  f32 | f16 | bf16 | q4 | q8
  HEAD     tied | untied
  -gN      quantisation group size N (default 32); 64 and 128 widen the model

Each case becomes OUT_DIR/CASE holding config.json, generation_config.json,
the weights and reference.json. The forward pass below follows the published
decoder definition in float64, independently of the engine:
  RMSNorm(x) = x / sqrt(mean(x^2) + eps) * weight
  rotary: inv_freq[i] = theta^(-2i/d); x*cos + rotate_half(x)*sin with
          rotate_half(x) = concat(-x[d/2:], x[:d/2]) and cos/sin repeated twice
  qwen3: q and k are RMS-normalised per head (weights of size head_dim)
         before the rotation; qwen2: q, k and v projections carry biases
  attention: causal softmax(q k^T / sqrt(d)) v, kv head = head // (heads / kv_heads)
  MLP: down(silu(gate(x)) * up(x)); residual additions around both blocks.
Quantised weights: per group of GROUP inputs, w = scale * q + bias, codes
packed into uint32 words lowest bits first along the input axis.

Quantised cases also get "rounded": the same pass with every product's inputs
rounded as the integer kernels are designed to (per group of the weights'
group size, code = round-half-even(x * 127 / max|x|); the weight codes centred
at c = 8 or 128, so a group adds s * xs * sum((q - c) * code) + (b + c * s) * sum(x)),
and each position's rounding margin: the least distance, in codes, of any of
its scaled inputs from a rounding boundary. Where that is tiny, float32
arithmetic may round the other way, and that position and every later one
(which attend to it) may differ by a rounding step.
"""
import json
import os
import struct
import sys

import numpy as np

GROUP = 32  # the default; other writers of models set it


class Quant:
    """A quantised matrix: its dequantised values and its codes, scales and biases per group."""

    def __init__(self, deq, q, s, b, bits, group):
        self.deq, self.q, self.s, self.b = deq, q, s, b
        self.centre = 8 if bits == 4 else 128
        self.group = group


def f32_to_bf16_bits(a):
    u = np.asarray(a, dtype=np.float32).view(np.uint32).astype(np.uint64)
    u = (u + 0x7FFF + ((u >> 16) & 1)) >> 16
    return u.astype(np.uint16)


def bf16_bits_to_f64(b):
    return (b.astype(np.uint32) << 16).view(np.float32).astype(np.float64)


class Writer:
    def __init__(self, fmt, group=None):
        self.fmt = fmt
        self.group = group
        self.tensors = {}

    def dense(self, name, w):
        """Stores w in the model's float format; returns the stored values."""
        if self.fmt in ("f32",) or self.fmt in ("q4", "q8"):
            dt = "F32" if self.fmt == "f32" else "F16"
            if self.fmt == "f32":
                arr = w.astype(np.float32)
                self.tensors[name] = ("F32", arr.shape, arr.tobytes())
                return arr.astype(np.float64)
            arr = w.astype(np.float16)
            self.tensors[name] = (dt, arr.shape, arr.tobytes())
            return arr.astype(np.float64)
        if self.fmt == "f16":
            arr = w.astype(np.float16)
            self.tensors[name] = ("F16", arr.shape, arr.tobytes())
            return arr.astype(np.float64)
        bits = f32_to_bf16_bits(w)
        self.tensors[name] = ("BF16", w.shape, bits.tobytes())
        return bf16_bits_to_f64(bits)

    def matrix(self, prefix, w):
        """A linear or embedding weight [out, in]; quantised in q4/q8."""
        if self.fmt not in ("q4", "q8"):
            return self.dense(prefix + ".weight", w)
        bits = 4 if self.fmt == "q4" else 8
        levels = (1 << bits) - 1
        rows, cols = w.shape
        group = self.group or GROUP
        g = w.reshape(rows, cols // group, group)
        lo = g.min(axis=2)
        hi = g.max(axis=2)
        scale = np.maximum((hi - lo) / levels, 1e-8)
        # q8 keeps its scales in bfloat16, q4 in float16: both layouts occur.
        if bits == 8:
            sb, bb = f32_to_bf16_bits(scale), f32_to_bf16_bits(lo)
            s, b = bf16_bits_to_f64(sb), bf16_bits_to_f64(bb)
            self.tensors[prefix + ".scales"] = ("BF16", s.shape, sb.tobytes())
            self.tensors[prefix + ".biases"] = ("BF16", b.shape, bb.tobytes())
        else:
            s16, b16 = scale.astype(np.float16), lo.astype(np.float16)
            s, b = s16.astype(np.float64), b16.astype(np.float64)
            self.tensors[prefix + ".scales"] = ("F16", s.shape, s16.tobytes())
            self.tensors[prefix + ".biases"] = ("F16", b.shape, b16.tobytes())
        q = np.clip(np.rint((g - b[:, :, None]) / s[:, :, None]), 0, levels).astype(np.uint64)
        q = q.reshape(rows, cols)
        per_word = 32 // bits
        words = np.zeros((rows, cols // per_word), dtype=np.uint64)
        for k in range(per_word):
            words |= q[:, k::per_word] << np.uint64(k * bits)
        packed = words.astype(np.uint32)
        self.tensors[prefix + ".weight"] = ("U32", packed.shape, packed.tobytes())
        qg = q.reshape(rows, cols // group, group).astype(np.float64)
        deq = s[:, :, None] * qg + b[:, :, None]
        return Quant(deq.reshape(rows, cols), qg, s, b, bits, group)

    def save(self, folder, shards):
        names = sorted(self.tensors)
        parts = [names] if shards == 1 else [names[0::2], names[1::2]]
        weight_map = {}
        for i, part in enumerate(parts):
            fname = "model.safetensors" if shards == 1 else "model-%05d-of-%05d.safetensors" % (i + 1, shards)
            header, blobs, offset = {"__metadata__": {"format": "mlx"}}, [], 0
            for n in part:
                dt, shape, data = self.tensors[n]
                header[n] = {"dtype": dt, "shape": list(shape), "data_offsets": [offset, offset + len(data)]}
                blobs.append(data)
                offset += len(data)
                weight_map[n] = fname
            # An odd header length leaves the data unaligned, as real files may.
            htext = json.dumps(header).encode() + b" "
            with open(os.path.join(folder, fname), "wb") as f:
                f.write(struct.pack("<Q", len(htext)))
                f.write(htext)
                for b in blobs:
                    f.write(b)
        if shards > 1:
            with open(os.path.join(folder, "model.safetensors.index.json"), "w") as f:
                json.dump({"metadata": {}, "weight_map": weight_map}, f)


def rms_norm(x, w, eps):
    return x / np.sqrt(np.mean(x * x, axis=-1, keepdims=True) + eps) * w


def rotate(x, theta):
    # x: [T, heads, d]
    T, _, d = x.shape
    inv = theta ** (-np.arange(0, d, 2, dtype=np.float64) / d)
    ang = np.arange(T, dtype=np.float64)[:, None] * inv[None, :]
    cos = np.concatenate([np.cos(ang), np.cos(ang)], axis=-1)[:, None, :]
    sin = np.concatenate([np.sin(ang), np.sin(ang)], axis=-1)[:, None, :]
    half = np.concatenate([-x[..., d // 2:], x[..., : d // 2]], axis=-1)
    return x * cos + half * sin


def rounded_product(h, W, margins):
    """h @ W.T with each token's inputs rounded to 8-bit codes per group; lowers margins[t]."""
    T, cols = h.shape
    groups = cols // W.group
    hg = h.reshape(T, groups, W.group)
    amax = np.abs(hg).max(axis=2, keepdims=True)
    xs = amax / 127
    v = np.divide(hg, xs, out=np.zeros_like(hg), where=xs > 0)
    code = np.clip(np.rint(v), -127, 127)  # rint rounds halves to even
    frac = np.abs(v) - np.floor(np.abs(v))
    np.minimum(margins, np.abs(frac - 0.5).reshape(T, -1).min(axis=1), out=margins)
    dots = np.einsum("tgi,rgi->trg", code, W.q - W.centre)
    return (dots * (W.s[None, :, :] * xs[:, :, 0][:, None, :])).sum(axis=2) + \
        hg.sum(axis=2) @ (W.b + W.centre * W.s).T


def forward(m, c, tokens, margins=None):
    """Logits of every position; with `margins` (one per token), the products of
    quantised weights round their inputs as the integer kernels do."""
    nh, nkv, hd = c["num_attention_heads"], c["num_key_value_heads"], c["head_dim"]
    eps, theta = c["rms_norm_eps"], c["rope_theta"]
    T = len(tokens)

    def lin(h, W):
        if not isinstance(W, Quant):
            return h @ W.T
        if margins is None:
            return h @ W.deq.T
        return rounded_product(h, W, margins)

    embed = m["embed"].deq if isinstance(m["embed"], Quant) else m["embed"]
    x = embed[tokens]
    mask = np.triu(np.full((T, T), -np.inf), 1)
    for L in m["layers"]:
        h = rms_norm(x, L["in"], eps)
        q, k, v = lin(h, L["q"]), lin(h, L["k"]), lin(h, L["v"])
        if "qb" in L:
            q, k, v = q + L["qb"], k + L["kb"], v + L["vb"]
        q, k, v = q.reshape(T, nh, hd), k.reshape(T, nkv, hd), v.reshape(T, nkv, hd)
        if "qn" in L:
            q, k = rms_norm(q, L["qn"], eps), rms_norm(k, L["kn"], eps)
        q, k = rotate(q, theta), rotate(k, theta)
        out = np.zeros((T, nh, hd))
        for head in range(nh):
            kvh = head // (nh // nkv)
            s = q[:, head, :] @ k[:, kvh, :].T / np.sqrt(hd) + mask
            p = np.exp(s - s.max(axis=1, keepdims=True))
            p /= p.sum(axis=1, keepdims=True)
            out[:, head, :] = p @ v[:, kvh, :]
        x = x + lin(out.reshape(T, nh * hd), L["o"])
        h = rms_norm(x, L["post"], eps)
        g, u = lin(h, L["gate"]), lin(h, L["up"])
        x = x + lin((g / (1 + np.exp(-g))) * u, L["down"])
    return lin(rms_norm(x, m["norm"], eps), m["head"])


def build(folder, spec, seed):
    parts = spec.split("-")
    arch, fmt, head = parts[0], parts[1], parts[2]
    rng = np.random.default_rng(seed)
    quant = fmt in ("q4", "q8")
    group = GROUP
    for p in parts[3:]:
        if p.startswith("g"):
            group = int(p[1:])
    hidden, inter = (64, 96) if quant else (40, 72)
    if group > GROUP:
        hidden, inter = 2 * group, 4 * group
    nh, nkv = 4, 2
    hd = hidden // nh if arch == "qwen2" else (hidden // 4 if quant else 12)
    # Enough vocabulary rows that the head product is shared out among threads.
    vocab, layers = 1000, 2
    c = {
        "model_type": arch, "architectures": ["Qwen2ForCausalLM" if arch == "qwen2" else "Qwen3ForCausalLM"],
        "hidden_size": hidden, "intermediate_size": inter, "num_hidden_layers": layers,
        "num_attention_heads": nh, "num_key_value_heads": nkv, "head_dim": hd, "vocab_size": vocab,
        "rms_norm_eps": 1e-6, "rope_theta": 1000000.0 if arch == "qwen2" else 10000.0,
        "tie_word_embeddings": head == "tied", "hidden_act": "silu", "rope_scaling": None,
        "use_sliding_window": False, "sliding_window": 4096, "max_position_embeddings": 4096,
        "eos_token_id": 7, "attention_bias": False,
    }
    if arch == "qwen2":
        del c["head_dim"]
    if quant:
        c["quantization"] = {"group_size": group, "bits": 4 if fmt == "q4" else 8}
        c["quantization_config"] = dict(c["quantization"])
    cfg = dict(c, head_dim=hd)
    w = Writer(fmt, group)

    def rand(*shape, scale=1.0):
        return (rng.standard_normal(shape) * scale).astype(np.float32)

    m = {"embed": w.matrix("model.embed_tokens", rand(vocab, hidden)), "layers": []}
    for i in range(layers):
        p = "model.layers.%d." % i
        L = {
            "in": w.dense(p + "input_layernorm.weight", 1 + rand(hidden, scale=0.1)),
            "post": w.dense(p + "post_attention_layernorm.weight", 1 + rand(hidden, scale=0.1)),
            "q": w.matrix(p + "self_attn.q_proj", rand(nh * hd, hidden, scale=1.5 / np.sqrt(hidden))),
            "k": w.matrix(p + "self_attn.k_proj", rand(nkv * hd, hidden, scale=1.5 / np.sqrt(hidden))),
            "v": w.matrix(p + "self_attn.v_proj", rand(nkv * hd, hidden, scale=1 / np.sqrt(hidden))),
            "o": w.matrix(p + "self_attn.o_proj", rand(hidden, nh * hd, scale=1 / np.sqrt(nh * hd))),
            "gate": w.matrix(p + "mlp.gate_proj", rand(inter, hidden, scale=1 / np.sqrt(hidden))),
            "up": w.matrix(p + "mlp.up_proj", rand(inter, hidden, scale=1 / np.sqrt(hidden))),
            "down": w.matrix(p + "mlp.down_proj", rand(hidden, inter, scale=1 / np.sqrt(inter))),
        }
        if arch == "qwen2":
            L["qb"] = w.dense(p + "self_attn.q_proj.bias", rand(nh * hd, scale=0.3))
            L["kb"] = w.dense(p + "self_attn.k_proj.bias", rand(nkv * hd, scale=0.3))
            L["vb"] = w.dense(p + "self_attn.v_proj.bias", rand(nkv * hd, scale=0.3))
        else:
            L["qn"] = w.dense(p + "self_attn.q_norm.weight", 1 + rand(hd, scale=0.2))
            L["kn"] = w.dense(p + "self_attn.k_norm.weight", 1 + rand(hd, scale=0.2))
        m["layers"].append(L)
    m["norm"] = w.dense("model.norm.weight", 1 + rand(hidden, scale=0.1))
    if head == "tied":
        m["head"] = m["embed"]
    else:
        m["head"] = w.matrix("lm_head", rand(vocab, hidden, scale=3 / np.sqrt(hidden)))

    os.makedirs(folder, exist_ok=True)
    w.save(folder, 2 if "sharded" in parts else 1)
    with open(os.path.join(folder, "config.json"), "w") as f:
        json.dump(c, f, indent=1)
    with open(os.path.join(folder, "generation_config.json"), "w") as f:
        json.dump({"eos_token_id": [7, 9], "do_sample": False}, f)

    tokens = [int(t) for t in rng.integers(0, vocab, 12)]
    ref = {"tokens": tokens, "logits": forward(m, cfg, tokens).tolist()}
    if quant:
        margins = np.full(len(tokens), 0.5)
        logits = forward(m, cfg, tokens, margins)
        ref["rounded"] = {"logits": logits.tolist(), "margins": margins.tolist()}
    prompt = tokens[:5]
    seq, greedy, margins = list(prompt), [], []
    for _ in range(10):
        last = forward(m, cfg, seq)[-1]
        order = np.argsort(-last, kind="stable")
        margins.append(float(last[order[0]] - last[order[1]]))
        greedy.append(int(order[0]))
        seq.append(int(order[0]))
    ref["greedy"] = {"prompt": prompt, "tokens": greedy, "margins": margins}
    if "long" in parts:
        long_tokens = [int(t) for t in rng.integers(0, vocab, 1100)]
        ref["long"] = {"tokens": long_tokens, "last_logits": forward(m, cfg, long_tokens)[-1].tolist()}
    with open(os.path.join(folder, "reference.json"), "w") as f:
        json.dump(ref, f)


def main():
    out = sys.argv[1]
    for i, spec in enumerate(sys.argv[2:]):
        build(os.path.join(out, spec), spec, 1000 + i)


if __name__ == "__main__":
    main()
