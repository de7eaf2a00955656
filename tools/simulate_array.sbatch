#!/bin/bash
# One slice of a balance-lab run per array task; `simulate merge` joins the slices afterwards.
#   jobid=$(sbatch --parsable --array=1-32 tools/simulate_array.sbatch)
#   sbatch --dependency=afterok:$jobid --wrap 'build/release/mergevolley simulate merge runs/balance/shard-* --out runs/balance/all'
# Settings come from the environment: GAMES, SEED_BASE, MAX_TURNS, BOT, OUT, MERGEVOLLEY.
#SBATCH --job-name=mv-balance
#SBATCH --cpus-per-task=8
#SBATCH --mem-per-cpu=256M
#SBATCH --time=02:00:00
#SBATCH --requeue
#SBATCH --output=mv-balance-%A_%a.log
set -euo pipefail
: "${SLURM_ARRAY_TASK_ID:?run this with sbatch --array=1-M}"
slices=${SLURM_ARRAY_TASK_COUNT:?}
# A requeued task finds its own directory and plays only the seeds still missing there.
exec "${MERGEVOLLEY:-build/release/mergevolley}" simulate \
    --games "${GAMES:-100000}" --seed-base "${SEED_BASE:-1}" --max-turns "${MAX_TURNS:-300}" \
    --bot "${BOT:-greedy}" --jobs "${SLURM_CPUS_PER_TASK:-8}" \
    --shard "${SLURM_ARRAY_TASK_ID}/${slices}" --no-report \
    --out "${OUT:-runs/balance}/shard-${SLURM_ARRAY_TASK_ID}"
