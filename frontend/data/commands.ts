import type {
  BootstrapPayload,
  ConnectionTestResult,
  EnrichLibraryResult,
  EnrichResult,
  ExternalKind,
  HistoryPoint,
  RankingFilter,
  SettingsInput,
  WireBootstrap,
} from './types';

/** Every back-end command with its argument object and its result, in one place. */
export interface CommandTable {
  /**
   * `history: false` leaves every game's history out (the answer then says historyOmitted),
   * `descriptions: false` their store descriptions (descriptionsOmitted); `rows: true`
   * sends the games packed as rows (GameRows).
   */
  get_bootstrap: { args: { history: boolean; descriptions?: boolean; rows?: boolean } | null; result: WireBootstrap };
  save_settings: { args: { input: SettingsInput }; result: BootstrapPayload };
  test_connection: { args: { steamId: string; apiKey: string | null }; result: ConnectionTestResult };
  sync_library: { args: null; result: BootstrapPayload };
  enrich_games: { args: { appIds: number[]; force: boolean }; result: EnrichResult };
  update_game_details: {
    args: { appId: number; purchasePrice: number | null; purchaseDate: string | null };
    result: BootstrapPayload;
  };
  save_ranking_filter: { args: { input: RankingFilter }; result: BootstrapPayload };
  load_demo: { args: null; result: BootstrapPayload };
  export_csv: { args: { path: string; contents: string }; result: string };
  clear_cache: { args: null; result: BootstrapPayload };
  open_data_folder: { args: null; result: null };
  open_external: {
    args: { kind: ExternalKind; appId: number | null; gameName: string | null; tiebaForum: string | null };
    result: null;
  };
  enrich_library: { args: { force: boolean | null }; result: EnrichLibraryResult };
  cancel_enrichment: { args: Record<string, never>; result: { cancelled: boolean } };
  /** The named games' histories, keyed by AppID; games not in the library are left out. */
  get_history: { args: { appIds: number[] }; result: Record<string, HistoryPoint[]> };
  /** The named games' store descriptions ("" when none), keyed by AppID; games not in the library are left out. */
  get_descriptions: { args: { appIds: number[] }; result: Record<string, string> };
}

export type CommandName = keyof CommandTable;
export type CommandArgs<K extends CommandName> = CommandTable[K]['args'];
export type CommandResult<K extends CommandName> = CommandTable[K]['result'];

export const COMMAND_NAMES = [
  'get_bootstrap',
  'save_settings',
  'test_connection',
  'sync_library',
  'enrich_games',
  'update_game_details',
  'save_ranking_filter',
  'load_demo',
  'export_csv',
  'clear_cache',
  'open_data_folder',
  'open_external',
  'enrich_library',
  'cancel_enrichment',
  'get_history',
  'get_descriptions',
] as const satisfies readonly CommandName[];

// Compile-time proof that the list above names every command of the table.
type Missing = Exclude<CommandName, (typeof COMMAND_NAMES)[number]>;
const _allListed: Missing extends never ? true : never = true;
void _allListed;
