import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { getPageController } from './data/useController';
import { App } from './views/App';
import './styles/tokens.css';

performance.mark('kelvora-script-start');

function start(): void {
  // The document's static loading screen stays until React's first render replaces it.
  const root = document.getElementById('root');
  if (!root) return;
  // The answer is usually in already. Taken now, it reaches the controller before React's
  // first render (a task of its own), which then draws the library, not the loading screen.
  getPageController().preload();
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

// The entry script loads async, so the page may still be parsing when it runs.
if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', start, { once: true });
} else {
  start();
}
