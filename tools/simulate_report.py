#!/usr/bin/env python3
"""Report of a balance-lab run: reads DIR/games.csv, levels.csv and turns.csv (written by
`mergevolley simulate`), draws the plots with matplotlib and writes DIR/report.html.

The PNG files are written beside the report and also embedded in it, so the page can be mailed or
opened anywhere on its own.

    python3 tools/simulate_report.py DIR
"""
import base64
import csv
import html
import json
import os
import statistics
import sys
from collections import Counter, defaultdict

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt  # noqa: E402

PLOTS = [
    ("survival.png", "Survival by level"),
    ("death_turns.png", "Turn of death per level"),
    ("economy.png", "Stars and keys over turns"),
    ("turns_to_clear.png", "Turns to clear per level"),
]


def read_csv(path):
    if not os.path.exists(path):
        return []
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def level_table(games, levels):
    """Per level: games that reached it, cleared it, died in it, hit the turn limit in it; death rate
    is deaths over games that reached the level (games stopped by the turn limit count as reached)."""
    top = max([int(g["level_reached"]) for g in games] + [1])
    rows = []
    by_level = defaultdict(list)
    for r in levels:
        by_level[int(r["level"])].append(r)
    for lv in range(1, top + 1):
        reached = sum(1 for g in games if int(g["level_reached"]) >= lv)
        died = sum(1 for g in games if g["end"] == "death" and int(g["level_reached"]) == lv)
        limit = sum(1 for g in games if g["end"] != "death" and int(g["level_reached"]) == lv)
        rs = by_level.get(lv, [])
        clears = [int(r["turns"]) for r in rs if r["outcome"] == "cleared"]
        deaths = [int(r["turns"]) for r in rs if r["outcome"] == "death"]
        rows.append(
            {
                "level": lv,
                "reached": reached,
                "cleared": len(clears),
                "died": died,
                "stopped": limit,
                "death_rate": died / reached if reached else float("nan"),
                "clear_turns": clears,
                "death_turns": deaths,
                "stars": [int(r["stars_earned"]) for r in rs],
                "keys": [int(r["keys"]) for r in rs],
                "largest": [float(r["largest_runner"]) for r in rs],
            }
        )
    return rows


def plot_survival(rows, path):
    # Kaplan-Meier: a game stopped by the turn limit is censored, not counted as a survivor beyond.
    levels = [r["level"] for r in rows]
    alive, s = [], 1.0
    for r in rows:
        alive.append(s)
        if r["reached"]:
            s *= 1 - r["died"] / r["reached"]
    n = rows[0]["reached"] if rows else 0
    reached = [r["reached"] / n if n else 0 for r in rows]
    fig, ax = plt.subplots(figsize=(8, 4.5))
    ax.step(levels, alive, where="post", label="still alive at the start of the level (turn limit censored)")
    ax.plot(levels, reached, "o--", alpha=0.6, label="share of games that reached the level")
    ax.set_xlabel("level")
    ax.set_ylabel("share of games")
    ax.set_ylim(0, 1.05)
    ax.set_xticks(levels)
    ax.grid(alpha=0.3)
    ax.legend(loc="lower left", fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


def boxplot_by_level(rows, key, path, ylabel, empty_text):
    data = [(r["level"], r[key]) for r in rows if r[key]]
    fig, ax = plt.subplots(figsize=(8, 4.5))
    if data:
        ax.boxplot([d for _, d in data], positions=[lv for lv, _ in data], widths=0.6)
        for lv, d in data:
            ax.annotate(f"n={len(d)}", (lv, max(d)), textcoords="offset points", xytext=(0, 6), ha="center",
                        fontsize=7)
        ax.set_xlim(min(lv for lv, _ in data) - 0.7, max(lv for lv, _ in data) + 0.7)
    else:
        ax.text(0.5, 0.5, empty_text, ha="center", va="center", transform=ax.transAxes)
    ax.set_xlabel("level")
    ax.set_ylabel(ylabel)
    ax.grid(alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


def read_turn_counts(path):
    """Per turn of the game: how often each star balance and each key count occurred. Counting keeps
    the memory small however many games turns.csv holds."""
    by_turn = defaultdict(lambda: (Counter(), Counter()))
    if not os.path.exists(path):
        return by_turn
    with open(path, newline="") as f:
        rows = csv.reader(f)
        header = next(rows, [])
        col = {name: i for i, name in enumerate(header)}
        t_i, s_i, k_i = col["turn"], col["stars"], col["keys"]
        for r in rows:
            if len(r) != len(header):
                continue
            stars, keys = by_turn[int(r[t_i])]
            stars[int(r[s_i])] += 1
            keys[int(r[k_i])] += 1
    return by_turn


def counted_quantile(counter, q):
    """The q-quantile (linear between neighbours) of the values a Counter holds."""
    n = sum(counter.values())
    if n == 0:
        return float("nan")
    pos = q * (n - 1)
    lo_rank, frac = int(pos), pos - int(pos)
    seen, lo_value = 0, None
    for value in sorted(counter):
        seen += counter[value]
        if lo_value is None and seen > lo_rank:
            lo_value = value
            if frac == 0 or seen > lo_rank + 1:
                return float(value)
        elif lo_value is not None:
            return lo_value + (value - lo_value) * frac
    return float(lo_value)


def plot_economy(by_turn, path):
    xs = sorted(by_turn)
    fig, axes = plt.subplots(3, 1, figsize=(8, 8), sharex=True)
    for ax, idx, name in ((axes[0], 0, "stars held"), (axes[1], 1, "keys collected")):
        if xs:
            band = {q: [counted_quantile(by_turn[x][idx], q) for x in xs] for q in (0.1, 0.25, 0.5, 0.75, 0.9)}
            ax.fill_between(xs, band[0.1], band[0.9], alpha=0.15, label="10-90 %")
            ax.fill_between(xs, band[0.25], band[0.75], alpha=0.3, label="25-75 %")
            ax.plot(xs, band[0.5], label="median")
            ax.legend(loc="upper left", fontsize=8)
        ax.set_ylabel(name)
        ax.grid(alpha=0.3)
    axes[2].plot(xs, [sum(by_turn[x][0].values()) for x in xs], color="grey")
    axes[2].set_ylabel("games still playing")
    axes[2].set_xlabel("turn of the game")
    axes[2].grid(alpha=0.3)
    axes[0].set_title("among the games still playing at that turn")
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


def fmt_num(x, pattern="{:.1f}"):
    return "-" if x != x else pattern.format(x)


def median_or_nan(v):
    return statistics.median(v) if v else float("nan")


def write_html(out_dir, run, games, rows):
    n = len(games)
    ends = defaultdict(int)
    for g in games:
        ends[g["end"]] += 1
    settings = run.get("settings", {})
    reached = [int(g["level_reached"]) for g in games]
    summary = [
        ("games", n),
        ("bot", settings.get("bot", "?")),
        ("turn limit per game", settings.get("maxTurns", "?")),
        ("play count of each game", settings.get("playTime", "?") or "fresh (first game, tutorial)"),
        ("seeds", f"{min(int(g['seed']) for g in games)} - {max(int(g['seed']) for g in games)}" if games else "-"),
        ("median level reached", fmt_num(median_or_nan(reached), "{:g}")),
        ("median levels cleared", fmt_num(median_or_nan([int(g["levels_cleared"]) for g in games]), "{:g}")),
        ("median turns played", fmt_num(median_or_nan([int(g["turns"]) for g in games]), "{:g}")),
        ("ended by a death", f"{ends['death']} ({ends['death'] / n:.1%})" if n else "0"),
        ("ended by the turn limit", ends["turn_limit"]),
        ("stalled (no turn for 120 s of game time)", ends["stalled"]),
        ("boosters used per game (median)", fmt_num(median_or_nan([int(g["boosters_used"]) for g in games]), "{:g}")),
        ("revives", sum(int(g["revives"]) for g in games)),
    ]
    title = "Merge Volley balance report"
    missing = run.get("missing")
    if missing:
        # A merge of some of the shards only: say so before anything else is read.
        title += f" (partial: {missing.get('seeds', '?')} of {run.get('games', '?')} seeds missing)"
    out = [
        "<!DOCTYPE html><html lang='en'><head><meta charset='utf-8'>",
        f"<title>{html.escape(title)}</title>",
        "<style>body{font-family:sans-serif;margin:2em;max-width:60em}table{border-collapse:collapse;"
        "margin:1em 0}td,th{border:1px solid #bbb;padding:.25em .6em;text-align:right}"
        "th{background:#eee}td:first-child{text-align:left}img{max-width:100%;display:block;margin:.5em 0 2em}"
        "</style></head><body>",
        f"<h1>{html.escape(title)}</h1>",
        "<table>",
    ]
    for k, v in summary:
        out.append(f"<tr><td>{html.escape(str(k))}</td><td>{html.escape(str(v))}</td></tr>")
    out.append("</table><h2>Levels</h2><table><tr><th>level</th><th>games reached</th><th>cleared</th>"
               "<th>died</th><th>death rate</th><th>stopped by the turn limit</th><th>median turns to clear</th>"
               "<th>median turn of death</th><th>median stars earned</th><th>median keys</th>"
               "<th>largest runner (median)</th></tr>")
    for r in rows:
        cells = [
            r["level"], r["reached"], r["cleared"], r["died"], fmt_num(r["death_rate"] * 100, "{:.1f}%"),
            r["stopped"], fmt_num(median_or_nan(r["clear_turns"]), "{:g}"),
            fmt_num(median_or_nan(r["death_turns"]), "{:g}"), fmt_num(median_or_nan(r["stars"]), "{:g}"),
            fmt_num(median_or_nan(r["keys"]), "{:g}"), fmt_num(median_or_nan(r["largest"]), "{:g}"),
        ]
        out.append("<tr>" + "".join(f"<td>{html.escape(str(c))}</td>" for c in cells) + "</tr>")
    out.append("</table><p>Death rate: deaths in the level over the games that reached it. Stars and keys: earned"
               " while the level was on the board (the win collection usually lands in the next level).</p>")
    for name, title in PLOTS:
        with open(os.path.join(out_dir, name), "rb") as f:
            data = base64.b64encode(f.read()).decode("ascii")
        out.append(f"<h2>{html.escape(title)}</h2><img alt='{html.escape(title)}' "
                   f"src='data:image/png;base64,{data}'>")
    out.append(f"<p>Data: games.csv, levels.csv, turns.csv; plots also beside this page as "
               f"{', '.join(n for n, _ in PLOTS)}.</p></body></html>")
    tmp = os.path.join(out_dir, "report.html.tmp")
    with open(tmp, "w") as f:
        f.write("\n".join(out) + "\n")
    os.replace(tmp, os.path.join(out_dir, "report.html"))


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    out_dir = argv[1]
    games = read_csv(os.path.join(out_dir, "games.csv"))
    if not games:
        print(f"{out_dir}: no games to report", file=sys.stderr)
        return 1
    levels = read_csv(os.path.join(out_dir, "levels.csv"))
    turns = read_turn_counts(os.path.join(out_dir, "turns.csv"))
    run = {}
    if os.path.exists(os.path.join(out_dir, "run.json")):
        with open(os.path.join(out_dir, "run.json")) as f:
            run = json.load(f)
    rows = level_table(games, levels)
    plot_survival(rows, os.path.join(out_dir, "survival.png"))
    boxplot_by_level(rows, "death_turns", os.path.join(out_dir, "death_turns.png"), "turn of the level at the death",
                     "no game died")
    plot_economy(turns, os.path.join(out_dir, "economy.png"))
    boxplot_by_level(rows, "clear_turns", os.path.join(out_dir, "turns_to_clear.png"), "turns to clear the level",
                     "no level was cleared")
    write_html(out_dir, run, games, rows)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
