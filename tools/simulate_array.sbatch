#!/bin/bash
# One slice of a balance-lab run per array task; the same script, given "merge", joins the slices.
#   export SLICES=32 OUT=runs/balance
#   jobid=$(sbatch --parsable --array=1-$SLICES tools/simulate_array.sbatch)
#   sbatch --dependency=afterok:$jobid tools/simulate_array.sbatch merge
# Array task K plays slice K of SLICES into $OUT/shard-K; a slice resubmitted alone (--array=3)
# resumes there and plays only the seeds still missing. Without SLICES the count is the array's
# bounds, which only a whole array (--array=1-M) gives. The merge writes $OUT/all.
# Settings come from the environment: SLICES, GAMES, SEED_BASE, MAX_TURNS, BOT, OUT, MERGEVOLLEY.
#SBATCH --job-name=mv-balance
#SBATCH --cpus-per-task=8
#SBATCH --mem-per-cpu=256M
#SBATCH --time=02:00:00
#SBATCH --requeue
#SBATCH --output=mv-balance-%A_%a.log
set -euo pipefail
mv_bin=${MERGEVOLLEY:-build/release/mergevolley}
out=${OUT:-runs/balance}

if [ "${1:-}" = merge ]; then
    shopt -s nullglob
    shards=("$out"/shard-*)
    [ ${#shards[@]} -gt 0 ] || { echo "no $out/shard-* to merge" >&2; exit 2; }
    exec "$mv_bin" simulate merge "${shards[@]}" --out "$out/all"
fi

: "${SLURM_ARRAY_TASK_ID:?run this with sbatch --array=1-M (or give it merge)}"
slice=$SLURM_ARRAY_TASK_ID
slices=${SLICES:-}
if [ -z "$slices" ]; then
    if [ "${SLURM_ARRAY_TASK_MIN:-}" = 1 ] && [ "${SLURM_ARRAY_TASK_STEP:-1}" = 1 ] &&
        [ "${SLURM_ARRAY_TASK_COUNT:-}" = "${SLURM_ARRAY_TASK_MAX:-}" ]; then
        slices=$SLURM_ARRAY_TASK_MAX
    else
        echo "set SLICES to the number of slices: this array (${SLURM_ARRAY_TASK_MIN:-?}-${SLURM_ARRAY_TASK_MAX:-?}," \
            "step ${SLURM_ARRAY_TASK_STEP:-1}) is not the whole run" >&2
        exit 2
    fi
fi
if ! [[ "$slices" =~ ^[1-9][0-9]*$ && "$slice" =~ ^[1-9][0-9]*$ ]] || [ "$slice" -gt "$slices" ]; then
    echo "array task $slice is not a slice from 1 to $slices (task ids are the slice numbers)" >&2
    exit 2
fi
exec "$mv_bin" simulate \
    --games "${GAMES:-100000}" --seed-base "${SEED_BASE:-1}" --max-turns "${MAX_TURNS:-300}" \
    --bot "${BOT:-greedy}" --jobs "${SLURM_CPUS_PER_TASK:-8}" \
    --shard "$slice/$slices" --no-report \
    --out "$out/shard-$slice"
