import { describe, expect, it } from 'vitest';
import { ApiError } from './errors';
import { forumName, forumTableSize, guideSearchName, openExternalArgs, previewAddress } from './links';
import { DEMO } from './testing/demo-figures.js';
import { previewDataset } from './testing/fixtures';

describe('guide-search name', () => {
  it.each([
    ['Nioh 2 – The Complete Edition', 'Nioh 2'],
    ['The Witcher 3: Wild Hunt', 'The Witcher 3'],
    ['游戏（豪华版）', '游戏'],
    ['ELDEN RING™', 'ELDEN RING'],
    ['A: B', 'A: B'],
    ['Half-Life', 'Half-Life'],
    ['黑神话：悟空', '黑神话'],
    ['Age of Empires IV: Anniversary Edition', 'Age of Empires IV'],
    ['Game (Deluxe EDITION)', 'Game'],
    ['Game (Deluxe Edition) ', 'Game'],
    ['Game（年度版） ', 'Game'],
    ['Game (Remastered)', 'Game (Remastered)'],
    ['Sid Meier’s Civilization® VI', 'Sid Meier’s Civilization VI'],
    ['Foo — Bar', 'Foo'],
    ['Foo - Bar - Baz', 'Foo'],
    ['  X  ', 'X'],
  ])('%j → %j', (name, cleaned) => {
    expect(guideSearchName(name)).toBe(cleaned);
  });
});

describe('forum names', () => {
  it(`cover exactly the ${DEMO.games} preview games`, () => {
    const games = previewDataset().games;
    expect(forumTableSize()).toBe(DEMO.games);
    expect(games.every((g) => forumName(g) !== null)).toBe(true);
    expect(forumName({ appId: 1245620 })).toBe('艾尔登法环');
    expect(forumName({ appId: 730 })).toBe('cs2');
    expect(forumName({ appId: 999 })).toBeNull();
  });
});

describe('preview addresses', () => {
  const elden = { appId: 1245620, name: 'ELDEN RING' };
  it.each([
    ['apikey', null, 'https://steamcommunity.com/dev/apikey'],
    ['store', elden, 'https://store.steampowered.com/app/1245620/'],
    ['guide', { appId: 1325200, name: 'Nioh 2 – The Complete Edition' }, 'https://so.ali213.net/s/s?sub=6&keyword=Nioh%202'],
    ['tieba', elden, 'https://tieba.baidu.com/f?kw=%E8%89%BE%E5%B0%94%E7%99%BB%E6%B3%95%E7%8E%AF&ie=utf-8'],
    ['tieba', { appId: 5, name: "  Tom's Game (it)!*~ " }, "https://tieba.baidu.com/f/search/res?ie=utf-8&qw=Tom's%20Game%20(it)!*~"],
    ['guide', { appId: 5, name: 'a&b=c' }, 'https://so.ali213.net/s/s?sub=6&keyword=a%26b%3Dc'],
  ])('%s', (kind, game, address) => {
    expect(previewAddress(kind, game)).toBe(address);
  });

  it.each([['store'], ['guide'], ['tieba'], ['other']])('%s without a game fails', (kind) => {
    let caught: unknown;
    try {
      previewAddress(kind, null);
    } catch (failure) {
      caught = failure;
    }
    expect(caught).toBeInstanceOf(ApiError);
    expect(caught).toMatchObject({ message: '缺少游戏信息，无法跳转。', code: 'INVALID_INPUT' });
  });

  it('never throws on a broken surrogate in a name', () => {
    expect(previewAddress('tieba', { appId: 5, name: 'x\uD800y' })).toContain('qw=x%EF%BF%BDy');
  });
});

describe('desktop open_external arguments', () => {
  const nioh = { appId: 1325200, name: 'Nioh 2 – The Complete Edition' };
  it('sends the cleaned name only for guides and the forum only for tieba', () => {
    expect(openExternalArgs('guide', nioh)).toEqual({ kind: 'guide', appId: 1325200, gameName: 'Nioh 2', tiebaForum: null });
    expect(openExternalArgs('tieba', nioh)).toEqual({
      kind: 'tieba',
      appId: 1325200,
      gameName: 'Nioh 2 – The Complete Edition',
      tiebaForum: '仁王2',
    });
    expect(openExternalArgs('tieba', { appId: 5, name: 'Other' }).tiebaForum).toBeNull();
    expect(openExternalArgs('store', nioh)).toEqual({
      kind: 'store',
      appId: 1325200,
      gameName: 'Nioh 2 – The Complete Edition',
      tiebaForum: null,
    });
    expect(openExternalArgs('apikey', null)).toEqual({ kind: 'apikey', appId: null, gameName: null, tiebaForum: null });
  });
});
