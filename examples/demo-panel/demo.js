// @ts-check
// The demo panel: every native ability of the desktop shell, used as a page of the service uses
// it. Speech goes through the desktop bridge's "fomel.tts.*" messages, as the service's panels
// send them; the update streams a generated installer with the update commands and follows the
// progress events; the identity comes from the runtime's app commands. Outside the shell (in a
// browser) the page says so and offers nothing native.
'use strict';

/** @typedef {FomelDesktop.UpdateProgress} UpdateProgress */
/** @typedef {'en' | 'fa'} UiLang */
/** @typedef {'checking' | 'yes' | 'no' | 'browser'} SpeechState */
/** @typedef {keyof typeof TEXT.en} TextKey */
/** @typedef {{bytes?: Record<string, number>, numbers?: Record<string, [number, number]>, text?: Record<string, string>}} Values */

const PIECE = 3 * 64 * 1024; // bytes per chunk: a multiple of 3, so no piece needs padding
const PING_WAIT_MS = 2000;
const INSTALLER_NAME = 'fomel-demo-installer.AppImage';

const TEXT = {
  en: {
    title: 'Desktop shell demo panel',
    subtitle: 'What a page of the service can do in the Fomel-wealth window',
    inShell: 'In the desktop shell',
    inBrowser: 'In a browser: nothing native',
    identity: 'Shell',
    name: 'Name',
    version: 'Version',
    identifier: 'Identifier',
    runtime: 'Runtime',
    address: 'This page',
    speech: 'Speech',
    textLabel: 'Text to speak',
    samples: 'Samples:',
    mixed: 'Mixed',
    language: 'Language',
    rate: 'Rate',
    speak: 'Speak',
    stop: 'Stop',
    checking: 'Asking the shell whether it can speak…',
    speechYes: 'Native speech is present: the shell answered the ping.',
    speechNo: 'No native speech: the shell did not answer the ping. A panel would use its own speech here.',
    speechBrowser: 'No desktop shell: nothing answers the speech messages here.',
    sentSpeak: 'Sent to the shell to speak.',
    sentStop: 'Asked the shell to stop speaking.',
    notSpoken: 'Nothing sent: this shell has no native speech.',
    nothingToSay: 'Type something to speak first.',
    update: 'Update',
    updateNote: 'This page makes a harmless installer in page script, a shell script named ' +
      'fomel-demo-installer.AppImage that installs nothing, and streams it to the shell in base64 ' +
      'pieces, as the service\'s panel streams a real installer.',
    size: 'Size',
    stream: 'Make and stream',
    install: 'Install…',
    updateIdle: 'Nothing streamed yet.',
    updateBrowser: 'Open this page in the desktop shell to stream an update.',
    making: 'Making the installer…',
    progress: '{received} of {total} ({percent}%)',
    streamed: 'Streamed {total} in {seconds} s ({speed}/s). Ready to install.',
    failed: 'The update failed: {error}',
    installing: 'The installer has started: the shell closes in a moment.',
    activity: 'Activity',
    installTitle: 'Install and close the shell?',
    installNote: 'The shell starts the installer and then closes itself, about a second later. ' +
      'The demo installer installs nothing: it only writes fomel-demo-installer.ran next to itself.',
    cancel: 'Cancel',
    installConfirm: 'Install and close',
  },
  fa: {
    title: 'پنل نمایشی پوسته‌ی دسکتاپ',
    subtitle: 'آنچه صفحه‌های سرویس در پنجره‌ی Fomel-wealth می‌توانند انجام دهند',
    inShell: 'در پوسته‌ی دسکتاپ',
    inBrowser: 'در مرورگر: بدون توانایی بومی',
    identity: 'پوسته',
    name: 'نام',
    version: 'نسخه',
    identifier: 'شناسه',
    runtime: 'محیط اجرا',
    address: 'این صفحه',
    speech: 'گفتار',
    textLabel: 'متن برای خواندن',
    samples: 'نمونه‌ها:',
    mixed: 'ترکیبی',
    language: 'زبان',
    rate: 'سرعت',
    speak: 'بخوان',
    stop: 'توقف',
    checking: 'در حال پرسیدن از پوسته که آیا می‌تواند بخواند…',
    speechYes: 'گفتار بومی در دسترس است: پوسته به پینگ پاسخ داد.',
    speechNo: 'گفتار بومی در دسترس نیست: پوسته به پینگ پاسخ نداد. اینجا پنل از گفتار خودش استفاده می‌کند.',
    speechBrowser: 'پوسته‌ی دسکتاپ در کار نیست: اینجا کسی به پیام‌های گفتار پاسخ نمی‌دهد.',
    sentSpeak: 'برای خواندن به پوسته فرستاده شد.',
    sentStop: 'از پوسته خواسته شد خواندن را متوقف کند.',
    notSpoken: 'چیزی فرستاده نشد: این پوسته گفتار بومی ندارد.',
    nothingToSay: 'اول متنی برای خواندن بنویسید.',
    update: 'به‌روزرسانی',
    updateNote: 'این صفحه در اسکریپت خود یک نصب‌کننده‌ی بی‌خطر می‌سازد، اسکریپتی به نام ' +
      'fomel-demo-installer.AppImage که چیزی نصب نمی‌کند، و آن را تکه‌تکه و به صورت base64 به ' +
      'پوسته می‌فرستد، همان‌طور که پنل سرویس یک نصب‌کننده‌ی واقعی را می‌فرستد.',
    size: 'اندازه',
    stream: 'بساز و بفرست',
    install: 'نصب…',
    updateIdle: 'هنوز چیزی فرستاده نشده است.',
    updateBrowser: 'برای فرستادن به‌روزرسانی، این صفحه را در پوسته‌ی دسکتاپ باز کنید.',
    making: 'در حال ساختن نصب‌کننده…',
    progress: '{received} از {total} ({percent}٪)',
    streamed: '{total} در {seconds} ثانیه فرستاده شد ({speed} در ثانیه). آماده‌ی نصب.',
    failed: 'به‌روزرسانی انجام نشد: {error}',
    installing: 'نصب‌کننده اجرا شد: پوسته تا لحظه‌ای دیگر بسته می‌شود.',
    activity: 'رویدادها',
    installTitle: 'نصب شود و پوسته بسته شود؟',
    installNote: 'پوسته نصب‌کننده را اجرا می‌کند و حدود یک ثانیه بعد خودش را می‌بندد. ' +
      'نصب‌کننده‌ی نمایشی چیزی نصب نمی‌کند: فقط فایل fomel-demo-installer.ran را کنار خودش می‌نویسد.',
    cancel: 'انصراف',
    installConfirm: 'نصب و بستن',
  },
};

/** @type {Record<string, {text: string, lang: string}>} */
const SAMPLES = {
  fa: { text: 'سلام! این صدای پوسته‌ی دسکتاپ فومل است. ارزش دارایی‌های شما امروز ۱۲٬۵۰۰٬۰۰۰ تومان است.', lang: 'fa-IR' },
  en: { text: 'Hello! This is the Fomel desktop shell speaking. Your assets are worth 12,500,000 tomans today.', lang: 'en-US' },
  mixed: { text: 'گزارش Fomel-wealth نسخه‌ی 1.0.0 برای سال ۱۴۰۵ آماده است.', lang: 'fa-IR' },
};

/** @type {UiLang} */
let ui = 'en';
/** @type {SpeechState} */
let speech = 'checking';
// The update's status line: a text and its values, formatted when shown, in the page's language.
/** @type {{state: 'idle' | 'busy' | 'done' | 'error' | 'installing', key: TextKey, values?: Values}} */
let update = { state: 'idle', key: 'updateIdle' };
let downloaded = false; // a whole installer is in the update folder

/**
 * @template {Element} T
 * @param {string} id
 * @param {new () => T} type
 * @returns {T}
 */
function $(id, type) {
  const node = document.getElementById(id);
  if (!(node instanceof type)) throw new Error(`#${id} is missing`);
  return node;
}

const shell = window.__DESKTOP_SHELL__;

/**
 * The text in the page's language, with its {placeholders} filled in: byte counts in MiB, numbers
 * with their count of decimals, and plain texts.
 * @param {TextKey} key @param {Values} [values]
 */
function t(key, values = {}) {
  return TEXT[ui][key].replace(/\{(\w+)\}/g, (_, name) => {
    const bytes = values.bytes?.[name], number = values.numbers?.[name];
    if (bytes !== undefined) return mib(bytes);
    if (number !== undefined) return num(number[0], number[1]);
    return values.text?.[name] ?? '';
  });
}

/** @param {number} n @param {number} [digits] */
function num(n, digits = 0) {
  return n.toLocaleString(ui === 'fa' ? 'fa-IR' : 'en-US',
    { minimumFractionDigits: digits, maximumFractionDigits: digits });
}

/** @param {number} bytes @param {number} [digits] */
function mib(bytes, digits = 1) {
  return `${num(bytes / 1048576, digits)} ${ui === 'fa' ? 'مگابایت' : 'MiB'}`;
}

/** @param {string} line @param {boolean} [error] */
function log(line, error = false) {
  const list = $('log', HTMLOListElement);
  const item = document.createElement('li');
  item.textContent = `${new Date().toLocaleTimeString('en-GB')}  ${line}`;
  if (error) item.className = 'error';
  list.prepend(item);
  while (list.children.length > 60) list.lastElementChild?.remove();
}

/** @param {unknown} value */
function show(value) {
  return JSON.stringify(value);
}

/**
 * Calls a command, writes the call and its answer to the activity list and passes both on.
 * @template {FomelDesktop.CommandName} C
 * @param {C} command
 * @param {FomelDesktop.Commands[C]['args']} args
 * @returns {Promise<FomelDesktop.Commands[C]['result']>}
 */
async function invoke(command, args) {
  if (!shell) throw 'no desktop shell';
  try {
    const result = await shell.core.invoke(command, args);
    log(`${command} ${show(args)} → ${show(result)}`);
    return result;
  } catch (error) {
    log(`${command} ${show(args)} ✗ ${show(error)}`, true);
    throw error;
  }
}

// ---- Page language -----------------------------------------------------------------------------

/** @param {UiLang} lang */
function setUi(lang) {
  ui = lang;
  document.documentElement.lang = lang;
  document.documentElement.dir = lang === 'fa' ? 'rtl' : 'ltr';
  for (const node of document.querySelectorAll('[data-text]')) {
    const key = /** @type {TextKey} */ (node.getAttribute('data-text'));
    if (key in TEXT.en) node.textContent = t(key);
  }
  $('ui-en', HTMLButtonElement).setAttribute('aria-pressed', String(lang === 'en'));
  $('ui-fa', HTMLButtonElement).setAttribute('aria-pressed', String(lang === 'fa'));
  try {
    localStorage.setItem('demo-panel-ui', lang);
  } catch {
    // Storage may be unavailable; the choice then lasts for this page only.
  }
  for (const option of $('update-size', HTMLSelectElement).options) {
    option.textContent = mib(Number(option.value) * 1048576, 0);
  }
  renderWhere();
  renderSpeech();
  noteSpeech(speechNote);
  renderUpdate();
  renderRate();
}

function renderWhere() {
  const where = $('where', HTMLElement);
  where.dataset.state = shell ? 'shell' : 'browser';
  where.textContent = t(shell ? 'inShell' : 'inBrowser');
}

// ---- Identity ----------------------------------------------------------------------------------

async function showIdentity() {
  $('page-address', HTMLElement).textContent = location.href;
  if (!shell) return;
  /** @type {Array<[string, 'plugin:app|name' | 'plugin:app|version' | 'plugin:app|identifier' | 'plugin:app|runtime_version']>} */
  const rows = [['app-name', 'plugin:app|name'], ['app-version', 'plugin:app|version'],
    ['app-identifier', 'plugin:app|identifier'], ['app-runtime', 'plugin:app|runtime_version']];
  await Promise.all(rows.map(async ([id, command]) => {
    const node = $(id, HTMLElement);
    try {
      node.textContent = await invoke(command, {});
    } catch (error) {
      node.textContent = String(error);
      node.classList.add('error');
    }
  }));
}

// ---- Speech ------------------------------------------------------------------------------------
// As the service's panels do: ping the window, and speak through the shell only once it answered
// with a pong. A ping or speak message sent before the bridge's first probe has settled is
// dropped, so the page pings once and waits.

/** @param {FomelDesktop.TtsRequest} message */
function post(message) {
  window.postMessage(message, '*');
  log(`postMessage ${show(message)}`);
}

/** @type {Record<SpeechState, TextKey>} */
const SPEECH_TEXT = { checking: 'checking', yes: 'speechYes', no: 'speechNo', browser: 'speechBrowser' };

function renderSpeech() {
  const status = $('speech-status', HTMLElement);
  status.dataset.state = speech === 'browser' ? 'no' : speech;
  status.textContent = t(SPEECH_TEXT[speech]);
}

function renderRate() {
  $('speech-rate-value', HTMLOutputElement).value = `${num(Number($('speech-rate', HTMLInputElement).value), 2)}×`;
}

function startSpeech() {
  if (!window.__FOMEL_DESKTOP__) {
    speech = 'browser';
    renderSpeech();
    return;
  }
  window.addEventListener('message', (event) => {
    /** @type {unknown} */
    const data = event.data;
    if (event.source !== window || typeof data !== 'object' || data === null) return;
    if (/** @type {{type?: unknown}} */ (data).type !== 'fomel.tts.pong') return;
    log('message {"type":"fomel.tts.pong"}');
    speech = 'yes';
    renderSpeech();
  });
  post({ type: 'fomel.tts.ping' });
  setTimeout(() => {
    if (speech !== 'checking') return;
    speech = 'no';
    renderSpeech();
  }, PING_WAIT_MS);
}

/** What the last press of Speak or Stop did. @type {TextKey | null} */
let speechNote = null;

/** @param {TextKey | null} key */
function noteSpeech(key) {
  speechNote = key;
  $('speech-note', HTMLElement).textContent = key ? t(key) : '';
}

/** @param {string} text */
function say(text) {
  if (speech !== 'yes') {
    noteSpeech('notSpoken');
    return;
  }
  if (!text.trim()) {
    noteSpeech('nothingToSay');
    return;
  }
  post({ type: 'fomel.tts.speak', text, lang: $('speech-lang', HTMLSelectElement).value,
    rate: Number($('speech-rate', HTMLInputElement).value) });
  noteSpeech('sentSpeak');
}

function hush() {
  if (speech !== 'yes') {
    noteSpeech('notSpoken');
    return;
  }
  post({ type: 'fomel.tts.stop' });
  noteSpeech('sentStop');
}

// ---- Update ------------------------------------------------------------------------------------

/**
 * A shell script of exactly `size` bytes: a few lines that leave a note beside the file, then
 * comment lines of varied letters that only give it its size.
 * @param {number} size
 */
function makeInstaller(size) {
  const head = new TextEncoder().encode([
    '#!/bin/sh',
    '# Fomel-wealth demo installer, made by the demo panel. It installs nothing: it writes a note',
    '# next to itself, so that you can see that the shell started it, and ends.',
    'printf \'%s\\n\' \'The Fomel-wealth demo installer ran.\' > "${0%.AppImage}.ran"',
    'exit 0',
    '# The lines below only give the file its size.',
    '',
  ].join('\n'));
  const bytes = new Uint8Array(size);
  bytes.set(head.subarray(0, size));
  const letters = new TextEncoder().encode('abcdefghijklmnopqrstuvwxyz0123456789');
  let seed = 0x2545f491;
  for (let at = head.length, column = 0; at < size; at++, column++) {
    if (column === 79 || at === size - 1) {
      bytes[at] = 0x0a;
      column = -1;
    } else if (column === 0) {
      bytes[at] = 0x23; // '#'
    } else {
      seed ^= seed << 13;
      seed ^= seed >>> 17;
      seed ^= seed << 5;
      bytes[at] = letters[(seed >>> 0) % letters.length];
    }
  }
  return bytes;
}

/** @param {Uint8Array} bytes */
function toBase64(bytes) {
  const native = /** @type {{toBase64?: () => string}} */ (/** @type {unknown} */ (bytes)).toBase64;
  if (typeof native === 'function') return native.call(bytes);
  let binary = '';
  for (let at = 0; at < bytes.length; at += 0x8000) {
    binary += String.fromCharCode.apply(null, Array.from(bytes.subarray(at, at + 0x8000)));
  }
  return btoa(binary);
}

/** @param {UpdateProgress} progress */
function renderProgress(progress) {
  const bar = $('update-progress', HTMLProgressElement);
  bar.value = progress.percent < 0 ? 0 : progress.percent;
  update = { state: 'busy', key: 'progress', values: {
    bytes: { received: progress.received, total: progress.total },
    numbers: { percent: [Math.max(progress.percent, 0), 0] } } };
  renderUpdate();
}

function renderUpdate() {
  const status = $('update-status', HTMLElement);
  status.dataset.state = update.state === 'installing' ? 'done' : update.state;
  status.textContent = shell ? t(update.key, update.values) : t('updateBrowser');
  const busy = update.state === 'busy' || update.state === 'installing';
  setAvailable($('stream', HTMLButtonElement), Boolean(shell) && !busy);
  setAvailable($('install', HTMLButtonElement), downloaded && !busy);
}

/**
 * Marks a button unavailable with aria-disabled rather than `disabled`, so that a button with the
 * focus keeps it while it waits (a screen reader says it is unavailable); clicks on it are ignored.
 * @param {HTMLButtonElement} button
 * @param {boolean} available
 */
function setAvailable(button, available) {
  button.setAttribute('aria-disabled', String(!available));
}

/** @param {HTMLButtonElement} button */
function isAvailable(button) {
  return button.getAttribute('aria-disabled') !== 'true';
}

/**
 * Asks before the window closes (or the page reloads) while an installer streams: closing would
 * throw away what has arrived. The shell's close goes through beforeunload, as a browser's does.
 * @param {BeforeUnloadEvent} event
 */
function confirmLeaving(event) {
  event.preventDefault();
  event.returnValue = '';
}

async function streamInstaller() {
  if (!shell) return;
  addEventListener('beforeunload', confirmLeaving);
  const size = Number($('update-size', HTMLSelectElement).value) * 1048576;
  update = { state: 'busy', key: 'making' };
  downloaded = false;
  $('update-progress', HTMLProgressElement).value = 0;
  $('update-path', HTMLElement).textContent = '';
  renderUpdate();
  const bytes = makeInstaller(size);

  /** @type {UpdateProgress | null} */
  let last = null;
  let events = 0;
  /** @type {() => void} */
  let allArrived = () => {};
  const arrived = new Promise((resolve) => { allArrived = () => resolve(null); });
  const unlisten = await shell.event.listen('fomel://update-progress', (event) => {
    events++;
    last = event.payload;
    renderProgress(event.payload);
    if (event.payload.received >= size) allArrived();
  });
  const started = performance.now();
  try {
    const path = await invoke('fomel_update_begin', { filename: INSTALLER_NAME, total: size });
    $('update-path', HTMLElement).textContent = path;
    let pieces = 0;
    for (let at = 0; at < size; at += PIECE) {
      const data = toBase64(bytes.subarray(at, at + PIECE));
      await shell.core.invoke('fomel_update_chunk', { data });
      pieces++;
    }
    // The last progress event may come just after the last chunk's answer.
    await Promise.race([arrived, new Promise((resolve) => setTimeout(resolve, 2000))]);
    const seconds = (performance.now() - started) / 1000;
    log(`fomel_update_chunk ×${pieces} → ${events} progress events, last ${show(last)}`);
    downloaded = true;
    update = { state: 'done', key: 'streamed', values: { bytes: { total: size, speed: size / seconds },
      numbers: { seconds: [seconds, 2] } } };
  } catch (error) {
    update = { state: 'error', key: 'failed', values: { text: { error: String(error) } } };
    log(`update stream ✗ ${show(error)}`, true);
  } finally {
    removeEventListener('beforeunload', confirmLeaving);
    await unlisten();
  }
  renderUpdate();
}

async function install() {
  // The shell closes itself after the hand-off: nothing may ask first.
  removeEventListener('beforeunload', confirmLeaving);
  update = { state: 'installing', key: 'installing' };
  renderUpdate();
  try {
    await invoke('fomel_update_install', {});
  } catch (error) {
    update = { state: 'error', key: 'failed', values: { text: { error: String(error) } } };
    renderUpdate();
  }
}

// ---- Start -------------------------------------------------------------------------------------

function start() {
  /** @type {string | null} */
  let saved = null;
  try {
    saved = localStorage.getItem('demo-panel-ui');
  } catch {
    // No storage: start from the browser's language.
  }
  const first = saved === 'fa' || saved === 'en' ? saved : navigator.language.startsWith('fa') ? 'fa' : 'en';

  const text = $('speech-text', HTMLTextAreaElement);
  text.value = SAMPLES.fa.text;
  for (const button of document.querySelectorAll('[data-sample]')) {
    button.addEventListener('click', () => {
      const sample = SAMPLES[button.getAttribute('data-sample') ?? 'fa'];
      text.value = sample.text;
      $('speech-lang', HTMLSelectElement).value = sample.lang;
    });
  }
  $('ui-en', HTMLButtonElement).addEventListener('click', () => setUi('en'));
  $('ui-fa', HTMLButtonElement).addEventListener('click', () => setUi('fa'));
  $('speech-rate', HTMLInputElement).addEventListener('input', renderRate);
  $('speak', HTMLButtonElement).addEventListener('click', () => say(text.value));
  $('stop', HTMLButtonElement).addEventListener('click', hush);
  const stream = $('stream', HTMLButtonElement);
  stream.addEventListener('click', () => {
    if (isAvailable(stream)) void streamInstaller();
  });
  const dialog = $('install-dialog', HTMLDialogElement);
  const installButton = $('install', HTMLButtonElement);
  installButton.addEventListener('click', () => {
    if (isAvailable(installButton)) dialog.showModal();
  });
  dialog.addEventListener('close', () => {
    if (dialog.returnValue === 'install') void install();
    dialog.returnValue = '';
  });

  setUi(first);
  startSpeech();
  void showIdentity();
}

start();
