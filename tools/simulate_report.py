#!/usr/bin/env python3
"""Reports of the balance lab and of real players' first deaths, drawn with matplotlib.

    python3 tools/simulate_report.py DIR
        DIR holds a `mergevolley simulate` run (games.csv, levels.csv, turns.csv) or a
        `mergevolley deaths report` (deaths.csv, boards.jsonl); writes DIR/report.html.
    python3 tools/simulate_report.py --compare A B OUT
        Both data sets on the same axes, with their intervals; writes OUT/compare.html.

The PNG files are written beside the page and also embedded in it, so the page can be mailed or
opened anywhere on its own.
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

sys.dont_write_bytecode = True  # nothing written beside the scripts
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from report_stats import (  # noqa: E402
    SMALL_SAMPLE,
    DataSet,
    level_table,
    mean_interval,
    quantile,
    range_low,
    read_pressure,
    survival_in_level,
    wilson,
)

PRICE = 200  # stars for a bomb or an instant shooter
COLOURS = ("tab:blue", "tab:orange")


def n_label(ax, text, loc="upper right"):
    """The sample size inside the frame, in a corner that the data leave free."""
    x, ha = (0.98, "right") if "right" in loc else (0.02, "left")
    y, va = (0.97, "top") if "upper" in loc else (0.03, "bottom")
    ax.text(x, y, text, transform=ax.transAxes, ha=ha, va=va, fontsize=8,
            bbox={"boxstyle": "round,pad=0.2", "fc": "white", "ec": "#bbb", "alpha": 0.9})


def save(fig, path):
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


def fmt_num(x, pattern="{:.1f}"):
    return "-" if x != x else pattern.format(x)


def median_or_nan(v):
    return statistics.median(v) if v else float("nan")


def level_axis(ax, rows):
    ax.set_xticks([r["level"] for r in rows])
    ax.set_xlim(0.4, max([r["level"] for r in rows] + [1]) + 0.6)
    ax.set_xlabel("level")
    ax.grid(alpha=0.3)


def interval_errors(triples, scale=100):
    """Error bar lengths below and above from (p, lo, hi) triples."""
    return [[max(0.0, p - lo) * scale for p, lo, _ in triples], [max(0.0, hi - p) * scale for p, _, hi in triples]]


# ---- Plots of one run ----

def plot_survival(rows, n_games, path):
    # Kaplan-Meier: a game stopped by the turn limit is censored, not counted as a survivor beyond.
    levels = [r["level"] for r in rows]
    alive, s = [], 1.0
    for r in rows:
        alive.append(s)
        if r["reached"]:
            s *= 1 - r["died"] / r["reached"]
    reached = [r["reached"] / n_games if n_games else 0 for r in rows]
    fig, ax = plt.subplots(figsize=(8, 4.5))
    ax.step(levels, alive, where="post", label="still alive at the start of the level (turn limit censored)")
    ax.plot(levels, reached, "o--", alpha=0.6, label="share of games that reached the level")
    ax.set_title("Survival by level")
    ax.set_ylabel("share of games")
    ax.set_ylim(0, 1.08)
    level_axis(ax, rows)
    ax.legend(loc="lower left", fontsize=8)
    n_label(ax, f"n={n_games} games")
    save(fig, path)


def boxplot_by_level(rows, key, path, title, ylabel, empty_text):
    data = [(r["level"], r[key]) for r in rows if r[key]]
    fig, ax = plt.subplots(figsize=(8, 4.5))
    if data:
        ax.boxplot([d for _, d in data], positions=[lv for lv, _ in data], widths=0.6)
        top = max(max(d) for _, d in data)
        low = min(min(d) for _, d in data)
        ax.set_ylim(low - 1, top + (top - low + 2) * 0.15)
        for lv, d in data:
            ax.annotate(f"n={len(d)}", (lv, top), textcoords="offset points", xytext=(0, 8), ha="center",
                        fontsize=7)
        ax.set_xlim(min(lv for lv, _ in data) - 0.7, max(lv for lv, _ in data) + 0.7)
    else:
        ax.text(0.5, 0.5, empty_text, ha="center", va="center", transform=ax.transAxes)
    ax.set_title(title)
    ax.set_xlabel("level")
    ax.set_ylabel(ylabel)
    ax.grid(alpha=0.3)
    save(fig, path)


def read_turn_counts(path):
    """Per turn of the game: how often each star balance and each key count occurred, and per level the
    turns played and the turns with the stars for a booster. Counting keeps the memory small however
    many games turns.csv holds."""
    by_turn = defaultdict(lambda: (Counter(), Counter()))
    turns, afford = Counter(), Counter()
    if not os.path.exists(path):
        return by_turn, turns, afford
    with open(path, newline="") as f:
        rows = csv.reader(f)
        header = next(rows, [])
        col = {name: i for i, name in enumerate(header)}
        t_i, s_i, k_i, l_i = col["turn"], col["stars"], col["keys"], col["level"]
        for r in rows:
            if len(r) != len(header):
                continue
            stars, keys = by_turn[int(r[t_i])]
            stars[int(r[s_i])] += 1
            keys[int(r[k_i])] += 1
            turns[int(r[l_i])] += 1
            if int(r[s_i]) >= PRICE:
                afford[int(r[l_i])] += 1
    return by_turn, turns, afford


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
        if idx == 0:
            ax.axhline(PRICE, color="tab:red", lw=1, ls=":", label=f"booster price ({PRICE})")
        ax.legend(loc="upper left", fontsize=8)
        ax.set_ylabel(name)
        ax.grid(alpha=0.3)
    playing = [sum(by_turn[x][0].values()) for x in xs]
    axes[2].plot(xs, playing, color="grey")
    axes[2].set_ylabel("games still playing")
    axes[2].set_xlabel("turn of the game")
    axes[2].grid(alpha=0.3)
    n_label(axes[2], f"n={playing[0] if playing else 0} games at turn 1")
    axes[0].set_title("Stars and keys over the turns, among the games still playing at that turn")
    save(fig, path)


def plot_difficulty(rows, path):
    fig, (ax, fx) = plt.subplots(2, 1, figsize=(8, 7.5), sharex=True)
    played = [r for r in rows if r["reached"]]
    for r in played:
        colour = "lightgrey" if r["small"] else "tab:red"
        ax.bar(r["level"], r["death_rate"] * 100, color=colour, hatch="//" if r["cut_off"] else None,
               edgecolor="grey", width=0.7)
        ax.errorbar(r["level"], r["death_rate"] * 100,
                    yerr=interval_errors([(r["death_rate"], r["death_lo"], r["death_hi"])]),
                    color="black", capsize=4, lw=1)
        tag = f"{r['died']}/{r['reached']}"
        if r["small"]:
            tag += "\nfew"
        if r["cut_off"]:
            tag += "\ncut off"
        ax.annotate(tag, (r["level"], r["death_hi"] * 100), textcoords="offset points", xytext=(0, 3),
                    ha="center", va="bottom", fontsize=7)
    top = max([r["death_hi"] * 100 for r in played] + [1])
    ax.set_ylim(0, top * 1.45)
    ax.set_ylabel("death rate in the level (%)")
    ax.set_title("Difficulty: deaths over games that reached the level, 95 % Wilson intervals")
    n_label(ax, f"n={rows[0]['reached'] if rows else 0} games; grey: < {SMALL_SAMPLE} deaths;\n"
            "hatched: cut off by the turn limit (rate too low)", loc="upper left")
    level_axis(ax, rows)

    levels = [r["level"] for r in rows]
    fx.bar([lv - 0.18 for lv in levels], [r["reached"] for r in rows], width=0.36, label="reached",
           color="tab:blue")
    fx.bar([lv + 0.18 for lv in levels], [r["cleared"] for r in rows], width=0.36, label="cleared",
           color="tab:green")
    for r in rows:
        share = r["cleared"] / r["reached"] if r["reached"] else 0
        fx.annotate(f"{share:.0%}", (r["level"] + 0.18, r["cleared"]), textcoords="offset points",
                    xytext=(0, 2), ha="center", fontsize=7)
    fx.set_ylim(0, (rows[0]["reached"] if rows else 1) * 1.25)
    fx.set_ylabel("games")
    fx.set_title("Funnel: games that reached each level and cleared it (labels: cleared / reached)")
    fx.legend(loc="upper right", fontsize=8)
    n_label(fx, f"n={rows[0]['reached'] if rows else 0} games", loc="upper left")
    level_axis(fx, rows)
    save(fig, path)


def plot_level_survival(levels, rows, path):
    fig, ax = plt.subplots(figsize=(8, 5))
    lowest = 1.0
    cmap = plt.get_cmap("tab10")
    drawn = 0
    for i, r in enumerate(rows):
        xs, ys, n = survival_in_level(levels, r["level"])
        if n == 0:
            continue
        ax.step(xs, ys, where="post", color=cmap(i % 10), label=f"level {r['level']} (n={n}, {r['died']} deaths)")
        ax.annotate(f"L{r['level']}", (xs[-1], ys[-1]), textcoords="offset points", xytext=(3, 0), fontsize=7,
                    color=cmap(i % 10), va="center")
        lowest = min(lowest, min(ys))
        drawn += 1
    span = max(1.0 - lowest, 0.01)
    ax.set_ylim(max(0.0, lowest - span * 0.6), 1.0 + span * 0.05)
    ax.set_title("Survival within each level by its turn (Kaplan-Meier; a clear stays alive)")
    ax.set_xlabel("turn of the level")
    ax.set_ylabel("share of the level's games still alive")
    ax.grid(alpha=0.3)
    if drawn:
        ax.legend(loc="lower left", fontsize=7, ncol=2)
    n_label(ax, f"n={len(levels)} level plays")
    save(fig, path)


def heat(ax, grid, xlabels, ylabels, title, xlabel, ylabel):
    ax.imshow(grid, aspect="auto", cmap="Reds", origin="lower")
    ax.set_xticks(range(len(xlabels)))
    ax.set_xticklabels(xlabels, fontsize=7)
    ax.set_yticks(range(len(ylabels)))
    ax.set_yticklabels(ylabels, fontsize=7)
    top = max([max(row) for row in grid] + [1])
    for y, row in enumerate(grid):
        for x, v in enumerate(row):
            if v and len(row) <= 30:
                ax.text(x, y, str(v), ha="center", va="center", fontsize=6,
                        color="white" if v > top * 0.6 else "black")
    ax.set_title(title, fontsize=10)
    ax.set_xlabel(xlabel)
    ax.set_ylabel(ylabel)


def plot_death_map(deaths, path, title_note=""):
    """Where games are lost: the column of the breakthrough, the runner's number, the level row it
    came from."""
    levels = sorted({d["level"] for d in deaths}) or [1]
    with_col = [d for d in deaths if d["col"] is not None]
    fig, axes = plt.subplots(1, 3, figsize=(13, 4.6), gridspec_kw={"width_ratios": [1, 1.1, 1.4]})
    grid = [[sum(1 for d in with_col if d["level"] == lv and int(d["col"]) == c) for c in range(7)]
            for lv in levels]
    heat(axes[0], grid, [str(c) for c in range(7)], [f"L{lv}" for lv in levels],
         "Column of the breakthrough", "column (0 = left)", "level")
    n_label(axes[0], f"n={len(with_col)}")

    values = [(lv, [d["value"] for d in with_col if d["level"] == lv and d["value"]]) for lv in levels]
    values = [(lv, v) for lv, v in values if v]
    ax = axes[1]
    if values:
        ax.boxplot([v for _, v in values], positions=range(len(values)), widths=0.6)
        ax.set_xticks(range(len(values)))
        ax.set_xticklabels([f"L{lv}\nn={len(v)}" for lv, v in values], fontsize=7)
        ax.set_yscale("log")
    else:
        ax.text(0.5, 0.5, "no breakthrough recorded", ha="center", va="center", transform=ax.transAxes)
    ax.set_title("Number of the runner that broke through", fontsize=10)
    ax.set_xlabel("level")
    ax.set_ylabel("runner's number (log scale)")
    ax.grid(alpha=0.3)

    with_row = [d for d in with_col if d["row"]]
    rows = sorted({int(d["row"]) for d in with_row})
    ax = axes[2]
    if rows:
        lo, hi = rows[0], rows[-1]
        span = list(range(lo, hi + 1))
        step = max(1, len(span) // 15)
        grid = [[sum(1 for d in with_row if d["level"] == lv and int(d["row"]) == r) for r in span] for lv in levels]
        heat(ax, grid, [str(r) if (r - lo) % step == 0 else "" for r in span], [f"L{lv}" for lv in levels],
             "Level row the runner came from", "row of the level script (its turn of entry)", "level")
        n_label(ax, f"n={len(with_row)}")
    else:
        ax.text(0.5, 0.5, "no level row recorded", ha="center", va="center", transform=ax.transAxes)
        ax.set_title("Level row the runner came from", fontsize=10)
    fig.suptitle("Where games are lost" + title_note, fontsize=12)
    save(fig, path)


def plot_closeness(rows, ratios, path):
    """Levels that are close to lost even when the player survives."""
    played = [r for r in rows if r["reached"]]
    fig, (ax, px) = plt.subplots(2, 1, figsize=(8, 7.5), sharex=True)
    tops = []
    for i, (limit, label) in enumerate(((0, "a runner reached row 0"), (1, "a runner reached row 1"))):
        xs, triples = [], []
        for r in played:
            n = len(r["survivor_closest"])
            if n == 0:
                continue
            k = sum(1 for c in r["survivor_closest"] if c is not None and c <= limit)
            triples.append(wilson(k, n))
            tops.append(triples[-1][2] * 100)
            xs.append(r["level"] + (i - 0.5) * 0.25)
        ax.errorbar(xs, [p * 100 for p, _, _ in triples], yerr=interval_errors(triples), fmt="o", capsize=3,
                    label=f"survivors where {label}")
    ax.plot([r["level"] for r in played], [r["death_rate"] * 100 for r in played], "x--", color="tab:red",
            label="death rate")
    top = max([hi * 100 for r in played for hi in (r["death_hi"],)] + tops + [1])
    ax.set_ylim(0, top * 1.5)
    for r in played:
        ax.annotate(f"n={len(r['survivor_closest'])}", (r["level"], top * 1.3), ha="center", fontsize=6)
    ax.set_ylabel("share of the level's survivors / deaths (%)")
    ax.set_title("Close calls: levels cleared with a runner in front of the slots (95 % intervals)")
    ax.legend(loc="upper left", fontsize=7)
    level_axis(ax, rows)

    data = [(r["level"], ratios.get(r["level"], [])) for r in played]
    data = [(lv, v) for lv, v in data if v]
    if data:
        xs = [lv for lv, _ in data]
        qs = {q: [quantile(v, q) for _, v in data] for q in (0.5, 0.75, 0.9)}
        px.plot(xs, qs[0.5], "o-", label="median turn")
        px.plot(xs, qs[0.75], "s--", label="75th percentile")
        px.plot(xs, qs[0.9], "^:", label="90th percentile")
        survivors = [(r["level"], median_or_nan(r["survivor_pressure"])) for r in played if r["survivor_pressure"]]
        px.plot([lv for lv, _ in survivors], [v for _, v in survivors], "d-", color="tab:green",
                label="survivors' worst turn (median)")
        px.set_yscale("log")
        top = max(qs[0.9] + [v for _, v in survivors] + [1])
        px.set_ylim(top=top * 4)
        for lv, v in data:
            px.annotate(f"n={len(v)}", (lv, top), textcoords="offset points", xytext=(0, 6), ha="center",
                        fontsize=6)
    else:
        px.text(0.5, 0.5, "no turns recorded", ha="center", va="center", transform=px.transAxes)
    px.set_ylabel("runners' numbers / one volley")
    px.set_title("Pressure when the shooters fire: volleys the runners on the ground would take")
    px.legend(loc="upper left", fontsize=7)
    level_axis(px, rows)
    save(fig, path)


def plot_economy_levels(rows, turns, afford, path):
    fig, axes = plt.subplots(3, 1, figsize=(8, 10), sharex=True)
    played = [r for r in rows if r["stars"]]

    def bars(ax, series):
        width = 0.8 / len(series)
        for i, (key, label, colour) in enumerate(series):
            ms = [mean_interval(r[key]) for r in played]
            ax.bar([r["level"] - 0.4 + width * (i + 0.5) for r in played], [m for m, _, _ in ms], width=width,
                   yerr=interval_errors(ms, 1), capsize=2, label=label, color=colour)

    bars(axes[0], [("stars", "stars earned", "gold"), ("stars_spent", "stars spent", "tab:red")])
    axes[0].set_ylabel("stars per game (mean)")
    axes[0].set_title("Stars earned and spent while the level was on the board (mean, 95 % interval)")
    bars(axes[1], [("keys", "keys collected", "tab:blue"), ("key_shooters", "new shooters paid by keys", "tab:cyan"),
                   ("power_ups", "power-ups", "tab:purple")])
    axes[1].set_ylabel("per game (mean)")
    axes[1].set_title("Keys collected and what they paid for")
    sizes = "n=" + ", ".join(f"L{r['level']}:{len(r['stars'])}" for r in played[:8]) + (" …" if len(played) > 8 else "")
    for ax in axes[:2]:
        ax.set_ylim(top=ax.get_ylim()[1] * 1.3)
        ax.legend(loc="upper left", fontsize=7)
        level_axis(ax, rows)
        n_label(ax, sizes)

    ax = axes[2]
    xs = [r["level"] for r in played]
    bought = [100 * sum(r["bought"]) / len(r["bought"]) for r in played]
    could = [100 * afford[r["level"]] / turns[r["level"]] if turns[r["level"]] else 0 for r in played]
    ax.bar([x - 0.2 for x in xs], bought, width=0.4, color="tab:red", label="boosters bought per 100 games")
    ax.bar([x + 0.2 for x in xs], could, width=0.4, color="tab:grey",
           label=f"turns with >= {PRICE} stars (% of the level's turns)")
    ax.set_ylim(0, max(bought + could + [1]) * 1.35)
    ax.set_ylabel("per 100 games / % of turns")
    ax.set_title(f"Booster buys against the {PRICE}-star price")
    ax.legend(loc="upper left", fontsize=7)
    level_axis(ax, rows)
    n_label(ax, f"n={sum(turns[r['level']] for r in played)} turns, {len(played[0]['bought']) if played else 0} games")
    save(fig, path)


# ---- Plots of first deaths (a deaths report, or a run beside one) ----

def plot_first_deaths(sets, path, levels=(1, 2)):
    """First deaths by level and turn range, one bar series per data set, as shares of the level's
    deaths."""
    fig, axes = plt.subplots(len(levels), 1, figsize=(9, 3.6 * len(levels)), squeeze=False)
    for ax, lv in zip(axes[:, 0], levels):
        per_set = []
        ranges = set()
        for label, deaths in sets:
            ds_l = [d for d in deaths if d["level"] == lv]
            counts = Counter(d["range"] for d in ds_l)
            per_set.append((label, len(ds_l), counts))
            ranges |= set(counts)
        order = sorted(ranges, key=range_low)
        width = 0.8 / max(1, len(sets))
        for i, (label, n, counts) in enumerate(per_set):
            triples = [wilson(counts[rg], n) if n else (0, 0, 0) for rg in order]
            ax.bar([j - 0.4 + width * (i + 0.5) for j in range(len(order))], [p * 100 for p, _, _ in triples],
                   width=width, yerr=interval_errors(triples) if order else None, capsize=2,
                   color=COLOURS[i % 2], label=f"{label} (n={n})")
        ax.set_xticks(range(len(order)))
        ax.set_xticklabels(order, fontsize=7, rotation=45 if len(order) > 12 else 0)
        ax.set_ylim(0, 110)
        ax.set_title(f"First deaths at level {lv} by turn range (share of the level's deaths, 95 % intervals)",
                     fontsize=10)
        ax.set_xlabel("turn of the level at the death")
        ax.set_ylabel("share of deaths (%)")
        ax.grid(alpha=0.3)
        ax.legend(loc="upper right", fontsize=8)
        if not order:
            ax.text(0.5, 0.5, "no deaths at this level", ha="center", va="center", transform=ax.transAxes)
    save(fig, path)


def plot_death_columns(sets, path, levels=(1, 2)):
    fig, axes = plt.subplots(1, len(levels), figsize=(5 * len(levels), 4), squeeze=False)
    for ax, lv in zip(axes[0], levels):
        width = 0.8 / max(1, len(sets))
        for i, (label, deaths) in enumerate(sets):
            ds_l = [d for d in deaths if d["level"] == lv and d["col"] is not None]
            n = len(ds_l)
            triples = [wilson(sum(1 for d in ds_l if int(d["col"]) == c), n) if n else (0, 0, 0) for c in range(7)]
            ax.bar([c - 0.4 + width * (i + 0.5) for c in range(7)], [p * 100 for p, _, _ in triples], width=width,
                   yerr=interval_errors(triples), capsize=2, color=COLOURS[i % 2], label=f"{label} (n={n})")
        ax.set_xticks(range(7))
        ax.set_ylim(0, 110)
        ax.set_title(f"Level {lv}: column of the breakthrough", fontsize=10)
        ax.set_xlabel("column (0 = left)")
        ax.set_ylabel("share of deaths (%)")
        ax.legend(loc="upper right", fontsize=8)
        ax.grid(alpha=0.3)
    save(fig, path)


def board_html(board):
    """The board at the death as a small table: the ground from its far row down to the slots."""
    def cell(v):
        if v is None:
            return "<td></td>"
        if isinstance(v, str):
            return f"<td class='pick'>{html.escape(v)}</td>"
        return f"<td class='run'>{v:g}</td>"
    out = ["<table class='board'>"]
    for row in reversed(board.get("ground", [])):
        out.append("<tr>" + "".join(cell(v) for v in row) + "</tr>")
    for row in board.get("shooters", []):
        out.append("<tr>" + "".join("<td class='shoot'>" + ("" if v is None else f"{v:g}") + "</td>" for v in row)
                   + "</tr>")
    waiting = board.get("waiting")
    out.append(f"</table><p class='small'>start slot: {'empty' if waiting is None else f'{waiting:g}'}</p>")
    return "".join(out)


# ---- Pages ----

STYLE = ("<style>body{font-family:sans-serif;margin:2em;max-width:64em}table{border-collapse:collapse;"
         "margin:1em 0}td,th{border:1px solid #bbb;padding:.25em .6em;text-align:right}"
         "th{background:#eee}td:first-child{text-align:left}img{max-width:100%;display:block;margin:.5em 0 2em}"
         ".board td{width:2.6em;height:1.6em;text-align:center;font-size:80%}.board td.run{background:#f6c9c0}"
         ".board td.pick{background:#fde9a8}.board td.shoot{background:#c7dcf5}.small{font-size:85%;color:#555}"
         ".cases{display:flex;flex-wrap:wrap;gap:2em}</style>")


def page(title, body, plots, out_dir, name):
    out = ["<!DOCTYPE html><html lang='en'><head><meta charset='utf-8'>",
           f"<title>{html.escape(title)}</title>", STYLE, "</head><body>", f"<h1>{html.escape(title)}</h1>"]
    out += body
    for png, caption in plots:
        with open(os.path.join(out_dir, png), "rb") as f:
            data = base64.b64encode(f.read()).decode("ascii")
        out.append(f"<h2>{html.escape(caption)}</h2><img alt='{html.escape(caption)}' "
                   f"src='data:image/png;base64,{data}'>")
    out.append(f"<p class='small'>Plots also beside this page as {', '.join(p for p, _ in plots)}.</p></body></html>")
    tmp = os.path.join(out_dir, name + ".tmp")
    with open(tmp, "w") as f:
        f.write("\n".join(out) + "\n")
    os.replace(tmp, os.path.join(out_dir, name))


def table(header, rows):
    out = ["<table>"]
    if header:
        out.append("<tr>" + "".join(f"<th>{html.escape(h)}</th>" for h in header) + "</tr>")
    for r in rows:
        out.append("<tr>" + "".join(f"<td>{html.escape(str(c))}</td>" for c in r) + "</tr>")
    out.append("</table>")
    return "".join(out)


def run_report(ds):
    out_dir, games = ds.dir, ds.games
    rows = level_table(games, ds.level_rows)
    n = len(games)
    ends = Counter(g["end"] for g in games)
    settings = ds.settings()
    reached = [int(g["level_reached"]) for g in games]
    summary = [
        ("games", n),
        ("bot", settings.get("bot", "?")),
        ("turn limit per game", settings.get("maxTurns", "?")),
        ("play count of each game", settings.get("playTime", "?") or "fresh (first game, tutorial)"),
        ("seeds", f"{min(int(g['seed']) for g in games)} - {max(int(g['seed']) for g in games)}"),
        ("median level reached", fmt_num(median_or_nan(reached), "{:g}")),
        ("median levels cleared", fmt_num(median_or_nan([int(g["levels_cleared"]) for g in games]), "{:g}")),
        ("median turns played", fmt_num(median_or_nan([int(g["turns"]) for g in games]), "{:g}")),
        ("ended by a death", f"{ends['death']} ({ends['death'] / n:.1%})"),
        ("ended by the turn limit", ends["turn_limit"]),
        ("stalled (no turn for 120 s of game time)", ends["stalled"]),
        ("boosters used per game (median)", fmt_num(median_or_nan([int(g["boosters_used"]) for g in games]), "{:g}")),
        ("revives", sum(int(g["revives"]) for g in games)),
    ]
    body = [table(None, summary)]
    level_cells = []
    for r in rows:
        note = []
        if r["small"]:
            note.append(f"few deaths (< {SMALL_SAMPLE})")
        if r["cut_off"]:
            note.append(f"cut off: {r['stopped']} games hit the turn limit here")
        level_cells.append([
            r["level"], r["reached"], r["cleared"], r["died"],
            f"{fmt_num(r['death_rate'] * 100, '{:.1f}%')} [{fmt_num(r['death_lo'] * 100)}, "
            f"{fmt_num(r['death_hi'] * 100)}]",
            r["stopped"], fmt_num(median_or_nan(r["clear_turns"]), "{:g}"),
            fmt_num(median_or_nan(r["death_turns"]), "{:g}"), fmt_num(median_or_nan(r["stars"]), "{:g}"),
            fmt_num(median_or_nan(r["keys"]), "{:g}"), fmt_num(median_or_nan(r["largest"]), "{:g}"),
            "; ".join(note)])
    body.append("<h2>Levels</h2>" + table(
        ["level", "games reached", "cleared", "died", "death rate [95 %]", "stopped by the turn limit",
         "median turns to clear", "median turn of death", "median stars earned", "median keys",
         "largest runner (median)", "caveat"], level_cells))
    body.append("<p>Death rate: deaths in the level over the games that reached it, with its 95 % Wilson interval. "
                "A level marked cut off lost games to the turn limit, so its rate is too low; one with few deaths "
                "has a wide interval. Stars and keys: earned while the level was on the board (the win "
                "collection usually lands in the next level).</p>")

    ratios, _ = read_pressure(ds.turns_path)
    by_turn, turns, afford = read_turn_counts(ds.turns_path)

    def j(name):
        return os.path.join(out_dir, name)
    plot_difficulty(rows, j("difficulty.png"))
    plot_level_survival(ds.level_rows, rows, j("level_survival.png"))
    plot_death_map(ds.first_deaths(), j("death_map.png"), f" ({ends['death']} deaths)")
    plot_closeness(rows, ratios, j("closeness.png"))
    plot_economy_levels(rows, turns, afford, j("economy_levels.png"))
    plot_survival(rows, n, j("survival.png"))
    boxplot_by_level(rows, "death_turns", j("death_turns.png"), "Turn of death per level",
                     "turn of the level at the death", "no game died")
    plot_economy(by_turn, j("economy.png"))
    boxplot_by_level(rows, "clear_turns", j("turns_to_clear.png"), "Turns to clear per level",
                     "turns to clear the level", "no level was cleared")
    plots = [
        ("difficulty.png", "Difficulty and funnel per level"),
        ("level_survival.png", "Survival within each level"),
        ("death_map.png", "Where games are lost"),
        ("closeness.png", "How close the board comes to being lost"),
        ("economy_levels.png", "Economy per level"),
        ("survival.png", "Survival by level"),
        ("death_turns.png", "Turn of death per level"),
        ("economy.png", "Stars and keys over turns"),
        ("turns_to_clear.png", "Turns to clear per level"),
    ]
    title = "Merge Volley balance report"
    missing = ds.run.get("missing")
    if missing:
        # A merge of some of the shards only: say so before anything else is read.
        title += f" (partial: {missing.get('seeds', '?')} of {ds.run.get('games', '?')} seeds missing)"
    page(title, body, plots, out_dir, "report.html")


def read_boards(directory):
    path = os.path.join(directory, "boards.jsonl")
    boards = {}
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                if line.strip():
                    b = json.loads(line)
                    boards[b.get("path", "")] = b
    return boards


def case_of(d):
    return d["level"], d["range"], None if d["col"] is None else int(d["col"])


def deaths_report(ds):
    out_dir = ds.dir
    good = [d for d, r in zip(ds.first_deaths(), ds.death_rows) if not r.get("problem")]
    problems = len(ds.death_rows) - len(good)
    body = [f"<p>{len(ds.death_rows)} first-death records read, {len(good)} replayed"
            + (f", {problems} that could not be used (their reasons are in deaths.csv)" if problems else "")
            + ".</p>"]
    cells = []
    for lv in sorted({d["level"] for d in good}):
        ds_l = [d for d in good if d["level"] == lv]
        for rg, k in sorted(Counter(d["range"] for d in ds_l).items(), key=lambda kv: range_low(kv[0])):
            cells.append([lv, rg, k, f"{k / len(ds_l):.0%}"])
    body.append("<h2>Deaths by level and turn range</h2>"
                + table(["level", "turns", "deaths", "share of the level"], cells))
    # The board at the death of the most common cases: a level, a turn range and a column.
    boards = read_boards(out_dir)
    cases = Counter(case_of(d) for d in good)
    body.append("<h2>The board at the death, most common cases</h2><div class='cases'>")
    for case, k in cases.most_common(4):
        example = next(d for d in good if case_of(d) == case)
        lv, rg, col = case
        body.append(f"<div><h3>level {lv}, turns {html.escape(rg)}, column {'?' if col is None else col}</h3>"
                    f"<p class='small'>{k} deaths; one of them: {html.escape(example.get('path', ''))}</p>"
                    + board_html(boards.get(example.get("path", ""), {})) + "</div>")
    body.append("</div>")
    sets = [(f"players ({ds.label})", good)]
    plot_first_deaths(sets, os.path.join(out_dir, "first_deaths.png"))
    plot_death_map(good, os.path.join(out_dir, "death_map.png"), f" (n={len(good)} first deaths)")
    plots = [("first_deaths.png", "First deaths by level and turn range"), ("death_map.png", "Where games are lost")]
    page("Merge Volley first deaths", body, plots, out_dir, "report.html")


def plot_compare_levels(ra, rb, la, lb, na, nb, path):
    fig, (ax, fx) = plt.subplots(2, 1, figsize=(8, 8), sharex=True)
    for i, (rows, label, n) in enumerate(((ra, la, na), (rb, lb, nb))):
        rs = [r for r in rows if r["reached"]]
        xs = [r["level"] + (i - 0.5) * 0.2 for r in rs]
        ax.errorbar(xs, [r["death_rate"] * 100 for r in rs],
                    yerr=interval_errors([(r["death_rate"], r["death_lo"], r["death_hi"]) for r in rs]),
                    fmt="o", capsize=3, color=COLOURS[i], label=f"{label} (n={n} games)")
        for x, r in zip(xs, rs):
            if r["small"] or r["cut_off"]:
                ax.annotate(" ".join(t for t, on in (("few", r["small"]), ("cut off", r["cut_off"])) if on),
                            (x, r["death_hi"] * 100), textcoords="offset points", xytext=(0, 3), ha="center",
                            fontsize=6, color=COLOURS[i])
        lv = [r["level"] + (i - 0.5) * 0.2 for r in rows]
        for key, style, what in (("reached", "o-", "reached"), ("cleared", "s--", "cleared")):
            triples = [wilson(r[key], n) for r in rows]
            fx.errorbar(lv, [p * 100 for p, _, _ in triples], yerr=interval_errors(triples), fmt=style, capsize=3,
                        color=COLOURS[i], alpha=1 if key == "reached" else 0.7, label=f"{label}: {what}")
    ax.set_ylabel("death rate in the level (%)")
    ax.set_title("Difficulty: deaths over games that reached the level (95 % Wilson intervals)")
    ax.legend(loc="upper left", fontsize=8)
    ax.set_ylim(0, ax.get_ylim()[1] * 1.25)
    fx.set_ylabel("share of the run's games (%)")
    fx.set_title("Funnel: games that reached and cleared each level")
    fx.set_ylim(0, 110)
    fx.legend(loc="upper right", fontsize=7)
    for a_ in (ax, fx):
        level_axis(a_, ra if len(ra) >= len(rb) else rb)
    save(fig, path)


def plot_compare_economy(ra, rb, la, lb, path):
    fig, axes = plt.subplots(3, 1, figsize=(8, 9.5), sharex=True)
    for ax, (key, title) in zip(axes, (("stars", "Stars earned per level"), ("stars_spent", "Stars spent per level"),
                                       ("keys", "Keys collected per level"))):
        for i, (rows, label) in enumerate(((ra, la), (rb, lb))):
            rs = [r for r in rows if r[key]]
            ms = [mean_interval(r[key]) for r in rs]
            ax.errorbar([r["level"] + (i - 0.5) * 0.2 for r in rs], [m for m, _, _ in ms],
                        yerr=interval_errors(ms, 1), fmt="o-", capsize=3, color=COLOURS[i],
                        label=f"{label} (n={sum(len(r[key]) for r in rs)} level plays)")
        ax.set_title(title + " (mean while the level was on the board, 95 % interval)", fontsize=10)
        ax.set_ylabel("per game")
        ax.legend(loc="upper left", fontsize=7)
        level_axis(ax, ra if len(ra) >= len(rb) else rb)
    save(fig, path)


def compare_report(a, b, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    la, lb = f"A: {a.label}", f"B: {b.label}"
    body = [f"<p>A: {html.escape(a.dir)} ({'a simulate run' if a.kind == 'run' else 'first deaths'}), "
            f"B: {html.escape(b.dir)} ({'a simulate run' if b.kind == 'run' else 'first deaths'}). "
            "Points and bars carry 95 % intervals (Wilson for shares, normal for means).</p>"]
    plots = []
    if a.kind == "run" and b.kind == "run":
        ra, rb = level_table(a.games, a.level_rows), level_table(b.games, b.level_rows)
        plot_compare_levels(ra, rb, la, lb, len(a.games), len(b.games), os.path.join(out_dir, "compare_levels.png"))
        plot_compare_economy(ra, rb, la, lb, os.path.join(out_dir, "compare_economy.png"))
        plots += [("compare_levels.png", "Difficulty and funnel, A and B"),
                  ("compare_economy.png", "Economy, A and B")]
    # First deaths at levels 1 and 2, whatever each side is: the lab's deaths there, or real players'.
    sets = []
    for ds, label in ((a, la), (b, lb)):
        deaths = [d for d in ds.first_deaths() if d["level"] in (1, 2) and d["range"]]
        sets.append((label + (" (lab)" if ds.kind == "run" else " (players)"), deaths))
    plot_first_deaths(sets, os.path.join(out_dir, "compare_first_deaths.png"))
    plot_death_columns(sets, os.path.join(out_dir, "compare_death_columns.png"))
    plots += [("compare_first_deaths.png", "First deaths at levels 1 and 2 by turn range"),
              ("compare_death_columns.png", "Column of the breakthrough at levels 1 and 2")]
    if "run" in (a.kind, b.kind) and "deaths" in (a.kind, b.kind):
        body.append("<p>Real first deaths are uploaded only from a player's first game; compare them with a "
                    "run of first games (<code>simulate --play-time 1</code>).</p>")
    page("Merge Volley comparison", body, plots, out_dir, "compare.html")


def main(argv):
    if len(argv) == 5 and argv[1] == "--compare":
        a, b = DataSet(argv[2]), DataSet(argv[3])
        for ds in (a, b):
            if ds.kind == "none":
                print(f"{ds.dir}: neither a simulate run nor a deaths report", file=sys.stderr)
                return 1
        compare_report(a, b, argv[4])
        return 0
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    ds = DataSet(argv[1])
    if ds.kind == "run":
        run_report(ds)
        return 0
    if ds.kind == "deaths":
        deaths_report(ds)
        return 0
    print(f"{argv[1]}: no games to report", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
