import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './views/App';
import './styles/tokens.css';

performance.mark('kelvora-script-start');

function start(): void {
  // The document's static loading screen stays until React's first render replaces it.
  const root = document.getElementById('root');
  if (!root) return;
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
