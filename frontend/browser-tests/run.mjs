// Browser tests of the built page: preview mode, and desktop mode through a fake bridge.
// Usage: node browser-tests/run.mjs [name filter]
import { runAll } from './harness.mjs';
import './smoke.browser.mjs';
import './figures.browser.mjs';
import './flows.browser.mjs';
import './keyboard.browser.mjs';
import './forms.browser.mjs';
import './names.browser.mjs';
import './layout.browser.mjs';
import './backdrop.browser.mjs';
import './covers.browser.mjs';
import './screens.browser.mjs';
import './enrichment.browser.mjs';
import './webview2.browser.mjs';
import './a11y.browser.mjs';
import './perf.browser.mjs';

const ok = await runAll(process.argv[2]);
process.exit(ok ? 0 : 1);
