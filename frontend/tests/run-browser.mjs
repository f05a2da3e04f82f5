// Runs the browser smoke tests with Node's own test runner.
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const dir = fileURLToPath(new URL('./browser/', import.meta.url));
const result = spawnSync(process.execPath, ['--test', '--test-concurrency=1', `${dir}smoke.test.mjs`], {
  stdio: 'inherit',
});
process.exit(result.status ?? 1);
