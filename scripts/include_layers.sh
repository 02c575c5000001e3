#!/usr/bin/env bash
# The include arrows between the folders of src/: prints each arrow with its
# count, bottom layer first, and fails (exit 1) on an arrow that runs up the
# order below or between two folders of one layer, on a circle between
# folders, and on a circle between files (a header and the sources that
# implement it count as one file).
#   scripts/include_layers.sh [--root DIR] [--dot FILE]
# --root: the tree whose src/ is read (default: this one); --dot: also
# writes the folder drawing as a Graphviz file.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dot=""
while [ $# -gt 0 ]; do
  case "$1" in
    --root) root="$2"; shift 2 ;;
    --dot) dot="$2"; shift 2 ;;
    *) echo "usage: $0 [--root DIR] [--dot FILE]" >&2; exit 2 ;;
  esac
done

exec python3 - "$root/src" "$dot" <<'PY'
import os, re, sys
from collections import defaultdict

# The layers, bottom first. A file may include its own folder's headers and
# those of the layers below its own; folders of one layer see each other not.
LAYERS = [
    ["toolkit"],
    ["serial"],
    ["device"],
    ["block_frames", "bit_timing"],
    ["family_qrn260f", "family_qrn120e", "family_qrn151e"],
    ["data_assistant"],
    ["app", "cli"],
]
rank = {f: i for i, layer in enumerate(LAYERS) for f in layer}
src, dot = sys.argv[1], sys.argv[2]
include = re.compile(r'^\s*#\s*include\s*"([^"]+)"')

files = []
for d, _, names in os.walk(src):
    for n in names:
        if n.endswith((".h", ".cpp")):
            files.append(os.path.relpath(os.path.join(d, n), src))
files.sort()
known = set(files)

faults = []
for f in files:
    folder = f.split("/")[0] if "/" in f else ""
    if folder not in rank:
        faults.append(f"{f}: folder '{folder}' has no layer")

# A .cpp belongs to the header of its name, or to the one its name gives
# without a _gui, _posix or _win32 ending (json_file_posix.cpp: json_file.h).
def unit(path):
    stem, ext = os.path.splitext(path)
    if ext == ".cpp" and stem + ".h" not in known:
        for end in ("_gui", "_posix", "_win32"):
            if stem.endswith(end) and stem[: -len(end)] + ".h" in known:
                return stem[: -len(end)]
    return stem

arrows = defaultdict(int)      # (from folder, to folder) -> includes
arrow_files = defaultdict(list)
unit_edges = defaultdict(set)  # unit -> units it includes
for f in files:
    with open(os.path.join(src, f), encoding="utf-8", errors="replace") as fh:
        lines = fh.read().splitlines()
    for no, line in enumerate(lines, 1):
        m = include.match(line)
        if not m:
            continue
        target = m.group(1)
        if target not in known:
            continue  # generated (ui_*.h) or outside src
        a, b = f.split("/")[0], target.split("/")[0]
        if a != b:
            arrows[(a, b)] += 1
            arrow_files[(a, b)].append(f"{f}:{no}: {target}")
        ua, ub = unit(f), unit(target)
        if ua != ub:
            unit_edges[ua].add(ub)

def sccs(nodes, edges):
    # Tarjan, iteratively: the strongly connected parts of more than one node.
    index, low, on, stack, out, counter = {}, {}, set(), [], [], [0]
    for start in sorted(nodes):
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = counter[0]; counter[0] += 1
        stack.append(start); on.add(start)
        while work:
            v, it = work[-1]
            w = next(it, None)
            if w is not None:
                if w not in index:
                    index[w] = low[w] = counter[0]; counter[0] += 1
                    stack.append(w); on.add(w)
                    work.append((w, iter(sorted(edges.get(w, ())))))
                elif w in on:
                    low[v] = min(low[v], index[w])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[v])
            if low[v] == index[v]:
                part = []
                while True:
                    w = stack.pop(); on.discard(w); part.append(w)
                    if w == v:
                        break
                if len(part) > 1:
                    out.append(sorted(part))
    return out

def order(item):
    (a, b), _ = item
    return (rank.get(a, 99), a, rank.get(b, 99), b)

print("include arrows between folders (bottom layer first):")
for (a, b), n in sorted(arrows.items(), key=order):
    ok = a in rank and b in rank and rank[b] < rank[a]
    print(f"  {a:>15} -> {b:<15} {n:4d}{'' if ok else '   UP'}")
    if not ok:
        why = "between folders of one layer" if rank.get(a) == rank.get(b) else "up the layers"
        faults.append(f"{a} -> {b} runs {why}:\n    " + "\n    ".join(arrow_files[(a, b)]))

folder_edges = defaultdict(set)
for a, b in arrows:
    folder_edges[a].add(b)
for part in sccs(set(rank) | set(folder_edges), folder_edges):
    faults.append("circle between folders: " + ", ".join(part))
for part in sccs(set(unit_edges), unit_edges):
    faults.append("circle between files: " + ", ".join(part))

if dot:
    with open(dot, "w") as out:
        out.write("digraph layers {\n  node [shape=box];\n")
        for i, layer in enumerate(LAYERS):
            out.write("  { rank=same; " + " ".join(f'"{f}";' for f in layer) + " }\n")
        for (a, b), n in sorted(arrows.items(), key=order):
            up = not (a in rank and b in rank and rank[b] < rank[a])
            out.write(f'  "{a}" -> "{b}" [label="{n}"{", color=red" if up else ""}];\n')
        out.write("}\n")

if faults:
    print("\n".join(faults), file=sys.stderr)
    sys.exit(1)
print("no arrow runs up, no circle")
PY
