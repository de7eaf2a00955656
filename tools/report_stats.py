"""Reading the balance lab's and the deaths tool's files, and the statistics their reports share.

A data set is either a simulate run (games.csv, levels.csv, turns.csv) or a deaths report
(deaths.csv, written by `mergevolley deaths report`); both give first deaths in the same shape, so
that the lab's games and real players' deaths can be drawn on the same axes.
"""
import csv
import json
import math
import os
from collections import Counter, defaultdict

Z95 = 1.959963984540054
SMALL_SAMPLE = 30  # fewer deaths than this: the rate is flagged as a small sample
CUT_OFF_SHARE = 0.05  # a level where this share of its games hit the turn limit is marked cut off
TURN_RANGE = 5  # the width of the turn ranges first deaths are filed under


def read_csv(path):
    if not os.path.exists(path):
        return []
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def num(text, default=None):
    """A number from a CSV field, or `default` for an empty or missing one."""
    if text is None or text == "":
        return default
    try:
        return float(text)
    except ValueError:
        return default


def wilson(k, n, z=Z95):
    """The share k/n with its Wilson score interval; (nan, nan, nan) for n = 0."""
    if n <= 0:
        return float("nan"), float("nan"), float("nan")
    p = k / n
    d = 1 + z * z / n
    centre = (p + z * z / (2 * n)) / d
    half = z * math.sqrt(p * (1 - p) / n + z * z / (4 * n * n)) / d
    # The bounds hold the share itself (rounding could push one past it at 0 or n).
    return p, min(p, max(0.0, centre - half)), max(p, min(1.0, centre + half))


def mean_interval(values, z=Z95):
    """The mean with a normal-approximation interval; nan for no values."""
    n = len(values)
    if n == 0:
        return float("nan"), float("nan"), float("nan")
    m = sum(values) / n
    if n == 1:
        return m, m, m
    var = sum((v - m) ** 2 for v in values) / (n - 1)
    half = z * math.sqrt(var / n)
    return m, m - half, m + half


def quantile(values, q):
    if not values:
        return float("nan")
    v = sorted(values)
    pos = q * (len(v) - 1)
    i = int(pos)
    f = pos - i
    return v[i] if i + 1 >= len(v) else v[i] * (1 - f) + v[i + 1] * f


def turn_range(turn):
    """The five-turn range a death at `turn` is filed under, "10to15" for 12."""
    low = (int(turn) // TURN_RANGE) * TURN_RANGE
    return f"{low}to{low + TURN_RANGE}"


def range_low(name):
    try:
        return int(name.split("to")[0])
    except ValueError:
        return -1


class DataSet:
    """One side of a report: a simulate run or a deaths report."""

    def __init__(self, directory):
        self.dir = directory
        self.run = {}
        path = os.path.join(directory, "run.json")
        if os.path.exists(path):
            with open(path) as f:
                self.run = json.load(f)
        self.games = read_csv(os.path.join(directory, "games.csv"))
        self.level_rows = read_csv(os.path.join(directory, "levels.csv"))
        self.death_rows = read_csv(os.path.join(directory, "deaths.csv"))
        self.kind = "run" if self.games else ("deaths" if self.death_rows or os.path.exists(
            os.path.join(directory, "deaths.csv")) else "none")
        self.label = os.path.basename(os.path.normpath(directory)) or directory
        self.turns_path = os.path.join(directory, "turns.csv")

    def settings(self):
        return self.run.get("settings", {})

    def first_deaths(self):
        """Deaths as dicts {level, turn, range, col, value, row}: every death of a run (a run's game
        ends at its first death the bot does not revive), every record of a deaths report."""
        out = []
        if self.kind == "run":
            for r in self.level_rows:
                if r["outcome"] != "death":
                    continue
                t = int(r["turns"])
                out.append({"level": int(r["level"]), "turn": t, "range": turn_range(t),
                            "col": num(r.get("death_col")), "value": num(r.get("death_value")),
                            "row": num(r.get("death_row"))})
        else:
            for r in self.death_rows:
                t = num(r.get("turn"))
                out.append({"level": int(r["level"]), "turn": t, "range": r.get("die_at") or "",
                            "col": num(r.get("death_col")), "value": num(r.get("death_value")),
                            "row": num(r.get("death_row")), "path": r.get("path", "")})
        return out


def level_table(games, levels):
    """Per level: games that reached it, cleared it, died in it, hit the turn limit in it; death rate
    is deaths over games that reached the level (games stopped by the turn limit count as reached),
    with its Wilson interval, and the level's economy and closeness."""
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
        rate, lo, hi = wilson(died, reached)
        cleared_rows = [r for r in rs if r["outcome"] == "cleared"]
        rows.append(
            {
                "level": lv,
                "reached": reached,
                "cleared": len(clears),
                "died": died,
                "stopped": limit,
                "death_rate": rate,
                "death_lo": lo,
                "death_hi": hi,
                "small": died < SMALL_SAMPLE,
                "cut_off": reached > 0 and limit / reached >= CUT_OFF_SHARE,
                "clear_turns": clears,
                "death_turns": deaths,
                "stars": [int(r["stars_earned"]) for r in rs],
                "stars_spent": [int(r["stars_spent"]) for r in rs],
                "keys": [int(r["keys"]) for r in rs],
                "largest": [float(r["largest_runner"]) for r in rs],
                "bought": [int(num(r.get("boosters_bought"), 0)) for r in rs],
                "bombs": [int(num(r.get("bombs"), 0)) for r in rs],
                "instants": [int(num(r.get("instant_shooters"), 0)) for r in rs],
                "key_shooters": [int(num(r.get("shooters_from_keys"), 0)) for r in rs],
                "power_ups": [int(num(r.get("power_ups"), 0)) for r in rs],
                # Survivors of the level: how close did the board come?
                "survivor_closest": [num(r.get("closest_row")) for r in cleared_rows],
                "survivor_pressure": [num(r.get("max_pressure"), 0.0) for r in cleared_rows],
                "death_pressure": [num(r.get("max_pressure"), 0.0) for r in rs if r["outcome"] == "death"],
            }
        )
    return rows


def survival_in_level(levels, level):
    """Kaplan-Meier survival within one level by its turn counter: a death at turn t is an event, a
    game stopped by the turn limit (or stalled) at turn t is censored there, a game that cleared the
    level stays at risk (it would not have died in it). Returns ([turn], [share alive], n)."""
    rs = [r for r in levels if int(r["level"]) == level]
    n = len(rs)
    if n == 0:
        return [], [], 0
    deaths = Counter(int(r["turns"]) for r in rs if r["outcome"] == "death")
    censored = Counter(int(r["turns"]) for r in rs if r["outcome"] in ("turn_limit", "stalled"))
    last = max(int(r["turns"]) for r in rs)
    at_risk, s = n, 1.0
    xs, ys = [0], [1.0]
    for t in range(1, last + 1):
        if at_risk > 0 and deaths[t]:
            s *= 1 - deaths[t] / at_risk
        at_risk -= deaths[t] + censored[t]
        xs.append(t)
        ys.append(s)
    return xs, ys, n


def read_pressure(path):
    """Per level: the ratio of the runners' numbers to one volley at every turn (turns with runners),
    and how often the nearest runner stood on each row. Streams turns.csv."""
    ratios = defaultdict(list)
    nearest = defaultdict(Counter)
    if not os.path.exists(path):
        return ratios, nearest
    with open(path, newline="") as f:
        rows = csv.reader(f)
        header = next(rows, [])
        col = {name: i for i, name in enumerate(header)}
        if "runner_total" not in col:
            return ratios, nearest
        lv, nr, fp, rt = col["level"], col["nearest_row"], col["firepower"], col["runner_total"]
        for r in rows:
            if len(r) != len(header):
                continue
            total = float(r[rt])
            if total <= 0:
                continue
            fire = float(r[fp])
            ratios[int(r[lv])].append(total / fire if fire > 0 else total)
            if r[nr] != "":
                nearest[int(r[lv])][int(r[nr])] += 1
    return ratios, nearest
