#!/usr/bin/env python3
"""The statistics of the designers' reports: the intervals, the survival within a level and the
turn ranges, against values worked out by hand."""
import os
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from report_stats import level_table, mean_interval, survival_in_level, turn_range, wilson  # noqa: E402


class Intervals(unittest.TestCase):
    def test_wilson_matches_known_values(self):
        # (k, n) -> (p, lo, hi), from the closed form at z = 1.96.
        for (k, n), (p, lo, hi) in {
            (0, 10): (0.0, 0.0, 0.2775),
            (5, 10): (0.5, 0.2366, 0.7634),
            (10, 10): (1.0, 0.7225, 1.0),
            (15, 100): (0.15, 0.0931, 0.2328),
        }.items():
            with self.subTest(k=k, n=n):
                got = wilson(k, n)
                for a, b in zip(got, (p, lo, hi)):
                    self.assertAlmostEqual(a, b, places=3)
        self.assertTrue(all(x != x for x in wilson(0, 0)))
        # At 0 and at n the interval starts or ends at the share exactly, for every sample size.
        for n in (1, 7, 2000, 123457):
            self.assertEqual(wilson(0, n)[1], 0.0)
            self.assertEqual(wilson(n, n)[2], 1.0)

    def test_mean_interval_narrows_with_the_sample(self):
        m, lo, hi = mean_interval([1, 2, 3, 4])
        self.assertEqual(m, 2.5)
        self.assertAlmostEqual(hi - m, 1.96 * (1.6667 / 4) ** 0.5, places=2)
        m2, lo2, hi2 = mean_interval([1, 2, 3, 4] * 25)
        self.assertLess(hi2 - lo2, hi - lo)


class WithinALevel(unittest.TestCase):
    def rows(self, *plays):
        return [{"level": "3", "outcome": o, "turns": str(t)} for o, t in plays]

    def test_deaths_fall_and_clears_stay_at_risk(self):
        # Four games: a death at turn 2, a clear at turn 3, a turn limit at turn 3, a death at turn 5.
        xs, ys, n = survival_in_level(self.rows(("death", 2), ("cleared", 3), ("turn_limit", 3),
                                                ("death", 5)), 3)
        self.assertEqual(n, 4)
        self.assertEqual(xs[-1], 5)
        self.assertEqual(ys[1], 1.0)
        self.assertAlmostEqual(ys[2], 0.75)  # 1 of 4 at risk died
        # The turn limit leaves the risk set at turn 3; the clear stays: 2 at risk at turn 5.
        self.assertAlmostEqual(ys[5], 0.75 * 0.5)

    def test_no_plays_no_curve(self):
        self.assertEqual(survival_in_level(self.rows(("death", 2)), 4), ([], [], 0))


class Levels(unittest.TestCase):
    def test_small_samples_and_cut_off_levels_are_flagged(self):
        games = [{"level_reached": "2", "end": "death"}] * 3 + [{"level_reached": "2", "end": "turn_limit"}] * 7
        levels = [{"level": "1", "outcome": "cleared", "turns": "20", "stars_earned": "40", "stars_spent": "0",
                   "keys": "3", "largest_runner": "9"}] * 10
        rows = level_table(games, levels)
        self.assertEqual([r["reached"] for r in rows], [10, 10])
        self.assertEqual(rows[1]["died"], 3)
        self.assertTrue(rows[1]["small"])
        self.assertTrue(rows[1]["cut_off"])
        self.assertFalse(rows[0]["cut_off"])
        self.assertAlmostEqual(rows[1]["death_rate"], 0.3)
        self.assertLess(rows[1]["death_lo"], 0.3)
        self.assertGreater(rows[1]["death_hi"], 0.3)


class TurnRanges(unittest.TestCase):
    def test_ranges_are_five_turns_wide(self):
        for turn, name in ((0, "0to5"), (4, "0to5"), (5, "5to10"), (12, "10to15")):
            self.assertEqual(turn_range(turn), name)


if __name__ == "__main__":
    unittest.main()
