// Placeholder until the real frame lands: proves the data layer and controller run.
import { useAppController } from '../data/useController';

export function App() {
  const { state } = useAppController();
  if (state.loading) return <p data-testid="app.loading">正在整理你的游戏库</p>;
  if (state.loadError !== null || !state.bootstrap) {
    return <p data-testid="app.error">{state.loadError ?? '本地数据暂时不可用。'}</p>;
  }
  return (
    <main data-testid="app.ready" data-mode={state.mode}>
      <p data-testid="app.game-count">{state.bootstrap.games.length}</p>
    </main>
  );
}
