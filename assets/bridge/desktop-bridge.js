// Desktop bridge: answers the panels' speech messages ("fomel.tts.*") posted to this window by
// calling the shell's native speech commands. Runs at the start of every top-level document, before
// the document's own scripts, and never throws into the page or reports errors to it.
(function () {
  'use strict';

  if (window.__FOMEL_DESKTOP_BRIDGE_INSTALLED__) {
    return;
  }
  window.__FOMEL_DESKTOP_BRIDGE_INSTALLED__ = true;
  window.__FOMEL_DESKTOP__ = true;

  var SERVICE_DOMAIN = '@FOMEL_SERVICE_DOMAIN@';
  var SERVICE_SUFFIX = '.' + SERVICE_DOMAIN;
  var PREFIX = 'fomel.tts.';
  var MAX_TEXT = 400;
  var DEFAULT_LANG = 'fa-IR';
  var DEFAULT_RATE = 1.0;

  var nativeTtsProbed = false;
  var nativeTtsAvailable = false;

  function ignore() {}

  // Scheme and port do not matter: any page on a host of the service, or a local development
  // server, may speak through the bridge. A host that merely ends in the domain's letters does not
  // count.
  function isTrustedOrigin(origin) {
    if (origin === window.location.origin) {
      return true;
    }
    var host;
    try {
      host = new URL(origin).hostname;
    } catch (e) {
      return false;
    }
    if (host === SERVICE_DOMAIN || host === 'localhost' || host === '127.0.0.1') {
      return true;
    }
    return host.length >= SERVICE_SUFFIX.length &&
        host.slice(host.length - SERVICE_SUFFIX.length) === SERVICE_SUFFIX;
  }

  // The page API global may appear after this script has run, so it is looked up at every call.
  function invoke(command, args) {
    try {
      var shell = window.__DESKTOP_SHELL__;
      if (shell && shell.core && shell.core.invoke) {
        return shell.core.invoke(command, args);
      }
    } catch (e) {
      // A missing or broken page API means no native speech.
    }
    return null;
  }

  // A failed call must not surface as an unhandled rejection that the page could see.
  function invokeQuietly(command, args) {
    var pending = invoke(command, args);
    try {
      if (pending && typeof pending.then === 'function') {
        pending.then(ignore, ignore);
      }
    } catch (e) {
      // Nothing to report.
    }
  }

  function probeNativeTts() {
    if (nativeTtsProbed) {
      return Promise.resolve(nativeTtsAvailable);
    }
    nativeTtsProbed = true;
    var pending = invoke('tts_available', {});
    try {
      if (pending && typeof pending.then === 'function') {
        return Promise.resolve(pending.then(
            function (answer) {
              nativeTtsAvailable = !!answer;
              return nativeTtsAvailable;
            },
            function () {
              nativeTtsAvailable = false;
              return false;
            }));
      }
    } catch (e) {
      // Treated like a missing answer.
    }
    nativeTtsAvailable = false;
    return Promise.resolve(false);
  }

  function speak(data) {
    // The cut comes first, so leading blanks count against the limit.
    var text = typeof data.text === 'string' ? data.text.slice(0, MAX_TEXT).trim() : '';
    if (!text) {
      return;
    }
    var lang = typeof data.lang === 'string' ? data.lang : DEFAULT_LANG;
    var rate = typeof data.rate === 'number' && data.rate > 0 && data.rate <= 2 ?
        data.rate : DEFAULT_RATE;
    probeNativeTts().then(function (available) {
      if (available) {
        invokeQuietly('tts_speak', {text: text, lang: lang, rate: rate});
      }
    });
  }

  function stop() {
    if (nativeTtsAvailable) {
      invokeQuietly('tts_stop', {});
    }
  }

  function ping(event) {
    var target = event.source || window;
    var targetOrigin = event.origin === 'null' ? '*' : event.origin;
    probeNativeTts().then(function (available) {
      if (!available) {
        return;
      }
      try {
        target.postMessage({type: 'fomel.tts.pong'}, targetOrigin);
      } catch (e) {
        // The sender has gone or cannot be reached; it keeps its own fallback.
      }
    });
  }

  window.addEventListener('message', function (event) {
    var data = event.data;
    if (!data || typeof data.type !== 'string' || data.type.indexOf(PREFIX) !== 0) {
      return;
    }
    if (!isTrustedOrigin(event.origin)) {
      return;
    }
    switch (data.type) {
      case 'fomel.tts.speak':
        speak(data);
        break;
      case 'fomel.tts.stop':
        stop();
        break;
      case 'fomel.tts.ping':
        ping(event);
        break;
      default:
        // Our own pong, and types this bridge does not know.
        break;
    }
  });
})();
