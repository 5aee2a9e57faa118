#!/usr/bin/python3
"""Writes tiny qwen2 model folders whose greedy replies follow a script.

Usage: model_kit.py FOLDER < SCRIPT_JSON

SCRIPT_JSON:
  rules           [{"trigger": TEXT, "reply": TEXT} | {"trigger": TEXT, "chunks": [TEXT, ...]}, ...]
  default         the reply when no trigger occurs (or "default_chunks": [TEXT, ...])
  weights         f32 | bf16 | q4 | q8            (default f32)
  group_size      32 | 64 | 128 for q4 and q8     (default 64)
  context_window  max_position_embeddings         (default 4096)
  chat_template   true | false                    (default true)
  end_marker_stops  true: "<|im_end|>" ends the turn; false: only "<|endoftext|>"
                  does, and the marker comes out as text after the reply (default true)
  random_seed     null, or a seed: random weights instead of the designed ones
  shape           tiny | qwen2-0.5b (random weights only; default tiny)

On success the folder holds config.json, generation_config.json,
model.safetensors, tokenizer.json and tokenizer_config.json, and stdout
carries {"vocab_size": N, "replies": [[chunk, ...] per rule..., default chunks]}.
A script the model cannot honour is refused: exit status 2, the reason on stderr.

The design, for any conversation the template renders (the last prompt token
is the line break of "<|im_start|>assistant\\n"):
- Residual stream: dimension 0 is 1 for every token; block 1 holds one
  "rule present" dimension per rule; block 2 one identity dimension per
  token that needs one (triggers, reply chunks, the end marker when it is text).
- Layer 0 attention has one head per rule. Its key is non-zero only on the
  trigger tokens that satisfy the rule (the trigger itself and any trigger
  containing its text), on a rotary pair whose frequency rope_theta makes
  negligible, so the score does not depend on distance; the score of 64 and
  more swamps any number of other positions, so the head reads 1 when a
  trigger is in context and exactly 0 otherwise. Its output sets the rule's
  presence dimension. Layer 1 and both MLPs are zero.
- The head: each reply chunk predicts its successor (the last one the end
  marker) with weight B from its identity dimension; the first chunk of rule
  r reads rule r's presence with weight W_r, falling with r; the default's
  first chunk reads dimension 0 with weight 1 < every W_r. B exceeds every
  W_r, so inside a reply the chain wins; at the line break (no identity) the
  first present rule wins, else the default.
- Every row of every matrix holds, within one quantisation group, zeros and
  at most one positive value, so the affine quantiser stores it as scale * 15
  (or 255) with a zero bias: zeros stay exact, the value is off by the
  scale's rounding only. RMSNorm rescales whole rows and cannot reorder logits.
Triggers are non-special added tokens, so the tokenizer cuts them out of
message texts; chunks are vocabulary entries that no merge produces (there
are no merges), so prompts never contain them.
"""
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qwen_reference  # noqa: E402
from qwen_reference import Writer  # noqa: E402

END_OF_TEXT, IM_START, IM_END = "<|endoftext|>", "<|im_start|>", "<|im_end|>"
MARKERS = (END_OF_TEXT, IM_START, IM_END)
TEMPLATE = (
    "{%- for message in messages %}\n"
    "{{- '<|im_start|>' + message['role'] + '\\n' + message['content'] + '<|im_end|>' + '\\n' }}\n"
    "{%- endfor %}\n"
    "{%- if add_generation_prompt %}\n"
    "{{- '<|im_start|>assistant\\n' }}\n"
    "{%- endif %}\n"
)
# Text the template writes around message texts; a trigger overlapping it
# would fire on conversations that do not hold it.
SCAFFOLD = (IM_START + "system\n", IM_START + "user\n", IM_START + "assistant\n", IM_END + "\n")
# Tokens of the shortest conversation: an empty prompt and the generation prompt.
MIN_PROMPT_TOKENS = 19
MAX_RULES = 64
CHUNK_CHARS = 8
SCORE = 64.0  # attention score of a trigger; exp(-64) times any context stays negligible
BLOCK = 128   # the largest quantisation group: blocks of the residual never share a group


class Refused(Exception):
    pass


def byte_spelling(b):
    printable = 33 <= b <= 126 or 161 <= b <= 172 or 174 <= b <= 255
    if printable:
        return chr(b)
    n = 256
    for c in range(b):
        if not (33 <= c <= 126 or 161 <= c <= 172 or 174 <= c <= 255):
            n += 1
    return chr(n)


def spelling(text):
    return "".join(byte_spelling(b) for b in text.encode("utf-8"))


def rule_name(i, count):
    return "the default reply" if i == count else "rule %d" % (i + 1)


def overlaps(a, b):
    """A proper suffix of a is a prefix of b."""
    return any(a[-k:] == b[:k] for k in range(1, min(len(a), len(b))))


def check_triggers(triggers):
    seen = {}
    for i, t in enumerate(triggers):
        name = "rule %d" % (i + 1)
        if not t:
            raise Refused(name + ": the trigger is empty")
        if t in seen:
            raise Refused(name + ": it has the trigger of rule %d (%r)" % (seen[t] + 1, t))
        seen[t] = i
        for m in MARKERS:
            if m in t:
                raise Refused(name + ": the trigger holds the chat marker " + m)
        for s in SCAFFOLD:
            if t in s or overlaps(t, s) or overlaps(s, t):
                raise Refused(name + ": the trigger %r overlaps the text the chat template writes (%r)" % (t, s))
    for i, a in enumerate(triggers):
        for j, b in enumerate(triggers):
            if i != j and a not in b and b not in a and overlaps(a, b):
                raise Refused("rules %d and %d: their triggers %r and %r overlap, so a text holding both "
                              "is cut into tokens that lose one" % (min(i, j) + 1, max(i, j) + 1, a, b))


def chunk_reply(text, used, name):
    """Cuts a reply into chunks whose texts are not in `used`, preferring
    CHUNK_CHARS characters; single-byte chunks are the byte tokens."""
    chars = list(text)
    n = len(chars)
    budget = [200000]

    def allowed(piece):
        return piece not in used and piece != "\n"

    def search(pos):
        if pos == n:
            return []
        budget[0] -= 1
        if budget[0] < 0:
            return None
        rest = n - pos
        lengths = list(range(min(CHUNK_CHARS, rest), 0, -1)) + list(range(CHUNK_CHARS + 1, rest + 1))
        for length in lengths:
            piece = "".join(chars[pos:pos + length])
            if not allowed(piece):
                continue
            used.add(piece)
            tail = search(pos + length)
            if tail is not None:
                return [piece] + tail
            used.discard(piece)
        return None

    if text == "\n":
        raise Refused(name + ": a reply of just a line break would be the token that ends the generation prompt")
    sys.setrecursionlimit(max(1000, 4 * n + 100))
    chunks = search(0)
    if chunks is None:
        raise Refused(name + ": the reply cannot be cut into chunks that no other reply uses")
    return chunks


def take_chunks(chunks, used, name):
    for c in chunks:
        if not isinstance(c, str) or not c:
            raise Refused(name + ": a chunk is empty")
        if c == "\n":
            raise Refused(name + ": a chunk of just a line break would follow the generation prompt")
        if c in used:
            raise Refused(name + ": the chunk text %r is used twice" % c)
        used.add(c)
    return list(chunks)


def parse_script(script):
    rules = script.get("rules", [])
    if len(rules) > MAX_RULES:
        raise Refused("the script has %d rules; at most %d are supported" % (len(rules), MAX_RULES))
    triggers = [r.get("trigger", "") for r in rules]
    check_triggers(triggers)
    # Texts the tokenizer already has as added tokens cannot be chunks too.
    used = set(MARKERS) | set(triggers)
    replies = []
    entries = [(r, "rule %d" % (i + 1)) for i, r in enumerate(rules)]
    entries.append(({"reply": script.get("default", ""), "chunks": script.get("default_chunks")}, "the default reply"))
    # Explicit chunks first, so that cut replies avoid them rather than clash.
    for entry, name in entries:
        if entry.get("chunks") is not None:
            replies.append(take_chunks(entry["chunks"], used, name))
        else:
            replies.append(None)
    for k, (entry, name) in enumerate(entries):
        if replies[k] is None:
            replies[k] = chunk_reply(entry.get("reply", ""), used, name)
    empty = [k for k, r in enumerate(replies[:-1]) if not r]
    if len(empty) > 1:
        raise Refused("rules %d and %d both reply nothing; only one rule may" % (empty[0] + 1, empty[1] + 1))
    window = script.get("context_window", 4096)
    if not isinstance(window, int) or window < MIN_PROMPT_TOKENS + 2:
        raise Refused("the context window %r is too small" % (window,))
    marker_text = not script.get("end_marker_stops", True)
    for k, r in enumerate(replies):
        need = MIN_PROMPT_TOKENS + (1 if k < len(rules) else 0) + len(r) + 1 + (1 if marker_text else 0)
        if need > window:
            raise Refused("%s: the reply needs %d tokens with the shortest prompt, more than the window of %d"
                          % (rule_name(k, len(rules)), need, window))
    return triggers, replies


def tokenizer_files(triggers, replies, marker_text):
    vocab = {byte_spelling(b): b for b in range(256)}
    chunk_ids = {}
    for chunks in replies:
        for c in chunks:
            if len(c.encode("utf-8")) == 1:
                chunk_ids[c] = c.encode("utf-8")[0]
            else:
                chunk_ids[c] = len(vocab)
                vocab[spelling(c)] = len(vocab)
    ids = {m: len(vocab) + i for i, m in enumerate(MARKERS)}
    added = [{"id": ids[m], "content": m, "single_word": False, "lstrip": False, "rstrip": False,
              "normalized": False, "special": True} for m in MARKERS]
    trigger_ids = []
    for i, t in enumerate(triggers):
        trigger_ids.append(len(vocab) + len(MARKERS) + i)
        added.append({"id": trigger_ids[-1], "content": t, "single_word": False, "lstrip": False,
                      "rstrip": False, "normalized": False, "special": False})
    vocab_size = len(vocab) + len(MARKERS) + len(triggers)
    end = END_OF_TEXT if marker_text else IM_END
    tokenizer = {
        "version": "1.0", "truncation": None, "padding": None, "added_tokens": added,
        "normalizer": None,
        "pre_tokenizer": {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": False, "use_regex": True},
        "post_processor": None,
        "decoder": {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": False, "use_regex": True},
        "model": {"type": "BPE", "dropout": None, "unk_token": None, "continuing_subword_prefix": "",
                  "end_of_word_suffix": "", "fuse_unk": False, "byte_fallback": False, "ignore_merges": False,
                  "vocab": vocab, "merges": []},
    }
    config = {"add_bos_token": False, "add_prefix_space": False, "bos_token": None, "eos_token": end,
              "pad_token": END_OF_TEXT, "unk_token": None, "clean_up_tokenization_spaces": False,
              "errors": "replace", "split_special_tokens": False, "tokenizer_class": "Qwen2Tokenizer"}
    return tokenizer, config, ids, trigger_ids, chunk_ids, vocab_size


class Layout:
    """Sizes of a model; for the designed one also where its residual blocks start."""

    def __init__(self, vocab, hidden, inter, layers, heads, kv_heads, head_dim):
        self.vocab, self.hidden, self.inter, self.layers = vocab, hidden, inter, layers
        self.heads, self.kv_heads, self.head_dim = heads, kv_heads, head_dim
        self.presence = BLOCK  # + rule
        self.identity = 2 * BLOCK  # + token


def blocks(n):
    return BLOCK * max(1, -(-n // BLOCK))


def designed_layout(rules, identity_count, vocab_size):
    # One 4-wide head per rule, padded so that the attention width fills whole groups.
    heads = blocks(4 * rules) // 4
    return Layout(vocab_size, 2 * BLOCK + blocks(identity_count), BLOCK, 2, heads, heads, 4)


def designed(triggers, replies, ids, trigger_ids, chunk_ids, vocab_size, marker_text):
    R = len(triggers)
    identity_tokens = list(trigger_ids)
    for chunks in replies:
        identity_tokens += [chunk_ids[c] for c in chunks]
    if marker_text:
        identity_tokens.append(ids[IM_END])
    L = designed_layout(R, len(identity_tokens), vocab_size)
    H, V, hd = L.hidden, L.vocab, L.head_dim
    qdim = L.heads * hd
    identity = {t: L.identity + k for k, t in enumerate(identity_tokens)}

    embed = np.zeros((V, H), np.float32)
    embed[:, 0] = 1.0
    for t, d in identity.items():
        embed[t, d] = 1.0
    # Normalised inputs: sqrt(H) on dimension 0 of a token without identity,
    # sqrt(H / 2) on both dimensions of one with.
    unit = np.sqrt(H / 2.0)
    wq = np.zeros((qdim, H), np.float32)
    wk = np.zeros((qdim, H), np.float32)
    wv = np.zeros((qdim, H), np.float32)
    wo = np.zeros((H, qdim), np.float32)
    for r, trig in enumerate(triggers):
        # Dimension 1 sits on the slowest rotary pair of a 4-wide head.
        wq[4 * r + 1, 0] = 1.0
        for t, other in zip(trigger_ids, triggers):
            if trig in other:
                wk[4 * r + 1, identity[t]] = SCORE * 2.0 / (unit * unit)
                wv[4 * r, identity[t]] = 1.0
        wo[L.presence + r, 4 * r] = 1.0 / unit

    B = 4.0 * (R + 2)
    head = np.zeros((V, H), np.float32)
    for k, chunks in enumerate(replies):
        seq = [chunk_ids[c] for c in chunks] + [ids[IM_END]]
        first = seq[0]
        if k < R:
            head[first, L.presence + k] = 2.0 + (R - 1 - k)
        else:
            head[first, 0] = 1.0
        for a, b in zip(seq, seq[1:]):
            head[b, identity[a]] = B
    if marker_text:
        head[ids[END_OF_TEXT], identity[ids[IM_END]]] = B
    zero = {"q": np.zeros((qdim, H), np.float32), "o": np.zeros((H, qdim), np.float32),
            "mlp_in": np.zeros((L.inter, H), np.float32), "mlp_out": np.zeros((H, L.inter), np.float32)}
    layers = [dict(q=wq, k=wk, v=wv, o=wo), dict(q=zero["q"], k=zero["q"], v=zero["q"], o=zero["o"])]
    for layer in layers:
        layer.update(gate=zero["mlp_in"], up=zero["mlp_in"], down=zero["mlp_out"])
    return L, embed, layers, head


def config_json(L, fmt, group, window, end_id, theta, tied):
    c = {
        "architectures": ["Qwen2ForCausalLM"], "model_type": "qwen2",
        "hidden_size": L.hidden, "intermediate_size": L.inter, "num_hidden_layers": L.layers,
        "num_attention_heads": L.heads, "num_key_value_heads": L.kv_heads, "head_dim": L.head_dim,
        "vocab_size": L.vocab, "rms_norm_eps": 1e-6, "rope_theta": theta, "rope_scaling": None,
        "hidden_act": "silu", "max_position_embeddings": window, "max_window_layers": L.layers,
        "use_sliding_window": False, "sliding_window": window, "tie_word_embeddings": tied,
        "bos_token_id": end_id, "eos_token_id": end_id,
        "torch_dtype": {"f32": "float32", "bf16": "bfloat16"}.get(fmt, "float16"),
    }
    if fmt in ("q4", "q8"):
        q = {"group_size": group, "bits": 4 if fmt == "q4" else 8}
        c["quantization"] = q
        c["quantization_config"] = dict(q)
    return c


def write_weights(folder, fmt, L, put, norms, biases):
    """put(writer, prefix, kind, layer, rows, cols) stores one matrix; kind is
    embed, head, q, k, v, o, gate, up or down (layer None for embed and head)."""
    w = Writer(fmt)
    H = L.hidden
    qdim, kvdim = L.heads * L.head_dim, L.kv_heads * L.head_dim
    put(w, "model.embed_tokens", "embed", None, L.vocab, H)
    put(w, "lm_head", "head", None, L.vocab, H)
    w.dense("model.norm.weight", norms(H))
    for i in range(L.layers):
        p = "model.layers.%d." % i
        w.dense(p + "input_layernorm.weight", norms(H))
        w.dense(p + "post_attention_layernorm.weight", norms(H))
        for name, kind, rows, cols in (("self_attn.q_proj", "q", qdim, H), ("self_attn.k_proj", "k", kvdim, H),
                                       ("self_attn.v_proj", "v", kvdim, H), ("self_attn.o_proj", "o", H, qdim),
                                       ("mlp.gate_proj", "gate", L.inter, H), ("mlp.up_proj", "up", L.inter, H),
                                       ("mlp.down_proj", "down", H, L.inter)):
            put(w, p + name, kind, i, rows, cols)
        for name, size in (("q", qdim), ("k", kvdim), ("v", kvdim)):
            w.dense(p + "self_attn.%s_proj.bias" % name, biases(size))
    w.save(folder, 1)


RANDOM_SCALE = {"embed": lambda cols: 1.0, "q": lambda cols: 1.5 / np.sqrt(cols), "k": lambda cols: 1.5 / np.sqrt(cols)}


def random_put(fmt, rng, tied):
    """Random matrices. Large ones are put together from a small pool of
    stored 128-row tiles, picked at random: quantising half a billion fresh
    weights would take minutes, and speed measurements do not need them fresh."""
    pool = {}

    def put(w, prefix, kind, layer, rows, cols):
        if kind == "head" and tied:
            return
        scale = RANDOM_SCALE.get(kind, lambda c: 1.0 / np.sqrt(c))(cols)
        if rows * cols <= (1 << 18):
            w.matrix(prefix, rng.standard_normal((rows, cols), np.float32) * scale)
            return
        tiles = pool.get((kind, cols))
        if tiles is None:
            tiles = []
            for _ in range(8):
                part = Writer(fmt)
                part.matrix("t", rng.standard_normal((BLOCK, cols), np.float32) * scale)
                tiles.append({name[1:]: (dt, shape[1:], data) for name, (dt, shape, data) in part.tensors.items()})
            pool[(kind, cols)] = tiles
        picks = rng.integers(0, len(tiles), rows // BLOCK)
        for suffix, (dt, tail, _) in tiles[0].items():
            w.tensors[prefix + suffix] = (dt, (rows,) + tuple(tail), b"".join(tiles[k][suffix][2] for k in picks))

    return put


def main():
    folder = sys.argv[1]
    try:
        script = json.load(sys.stdin)
        fmt = script.get("weights", "f32")
        if fmt not in ("f32", "bf16", "q4", "q8"):
            raise Refused("unknown weight format %r" % (fmt,))
        group = script.get("group_size", 64)
        if group not in (32, 64, 128):
            raise Refused("group size %r is not 32, 64 or 128" % (group,))
        shape = script.get("shape", "tiny")
        seed = script.get("random_seed")
        if shape not in ("tiny", "qwen2-0.5b") or (shape != "tiny" and seed is None):
            raise Refused("shape %r needs random weights and is one of tiny, qwen2-0.5b" % (shape,))
        marker_text = not script.get("end_marker_stops", True)
        triggers, replies = parse_script(script)
    except Refused as e:
        sys.stderr.write(str(e) + "\n")
        sys.exit(2)

    tokenizer, tconfig, ids, trigger_ids, chunk_ids, vocab_size = tokenizer_files(triggers, replies, marker_text)
    if script.get("chat_template", True):
        tconfig["chat_template"] = TEMPLATE
    window = script.get("context_window", 4096)
    end_ids = [ids[END_OF_TEXT]] if marker_text else [ids[IM_END], ids[END_OF_TEXT]]
    # The quantiser reads its group size from the reference module.
    qwen_reference.GROUP = group
    os.makedirs(folder, exist_ok=True)

    if seed is None:
        L, embed, layers, head = designed(triggers, replies, ids, trigger_ids, chunk_ids, vocab_size, marker_text)
        def put(w, prefix, kind, layer, rows, cols):
            w.matrix(prefix, {"embed": embed, "head": head}[kind] if layer is None else layers[layer][kind])

        # All-zero groups make the quantiser divide zero by a scale that rounds
        # to zero; their codes are then meaningless but multiply a zero scale.
        with np.errstate(invalid="ignore", divide="ignore"):
            write_weights(folder, fmt, L, put, lambda n: np.ones(n, np.float32), lambda n: np.zeros(n, np.float32))
        theta, tied = 1e20, False
    else:
        rng = np.random.default_rng(seed)
        if shape == "tiny":
            L = Layout(vocab_size, 256, 256, 2, 8, 2, 16)
        else:
            L = Layout(151936, 896, 4864, 24, 14, 2, 64)

        write_weights(folder, fmt, L, random_put(fmt, rng, True),
                      lambda n: 1 + rng.standard_normal(n).astype(np.float32) * 0.1,
                      lambda n: rng.standard_normal(n).astype(np.float32) * 0.3)
        theta, tied = 1000000.0, True

    with open(os.path.join(folder, "config.json"), "w") as f:
        json.dump(config_json(L, fmt, group, window, end_ids[0], theta, tied), f, indent=2)
    with open(os.path.join(folder, "generation_config.json"), "w") as f:
        json.dump({"bos_token_id": ids[END_OF_TEXT], "eos_token_id": end_ids, "do_sample": False}, f, indent=2)
    with open(os.path.join(folder, "tokenizer.json"), "w", encoding="utf-8") as f:
        json.dump(tokenizer, f, ensure_ascii=False)
    with open(os.path.join(folder, "tokenizer_config.json"), "w", encoding="utf-8") as f:
        json.dump(tconfig, f, ensure_ascii=False, indent=2)
    json.dump({"vocab_size": L.vocab, "replies": replies}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
