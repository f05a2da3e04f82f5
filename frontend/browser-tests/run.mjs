// Browser tests of the views against the built page in preview mode.
// Usage: node browser-tests/run.mjs [name filter]
import { runAll } from './harness.mjs';
import './figures.browser.mjs';
import './flows.browser.mjs';
import './screens.browser.mjs';
import './perf.browser.mjs';

const ok = await runAll(process.argv[2]);
process.exit(ok ? 0 : 1);
