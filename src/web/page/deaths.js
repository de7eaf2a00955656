"use strict";
// The death viewer (index.html?deaths=1): the first deaths in the database, by level and turn range;
// choosing one replays it on the board at normal speed, with pause, step and a link to share.
// The game's side is src/web/death_viewer.cpp; this file only draws the list and the controls.
(function () {
  const style = document.createElement("style");
  style.textContent = [
    "#deaths { position: absolute; inset: 0; overflow-y: auto; background: rgba(20, 22, 30, 0.97);",
    "  padding: 16px; box-sizing: border-box; font-size: 15px; z-index: 5; user-select: text; }",
    "#deaths h1 { font-size: 22px; color: #ffe066; margin: 0 0 8px; }",
    "#deaths h2 { font-size: 17px; margin: 16px 0 6px; }",
    "#deaths h3 { font-size: 14px; margin: 10px 0 4px; color: #aab; }",
    "#deaths button.death { display: block; width: 100%; text-align: left; margin: 3px 0; padding: 8px;",
    "  background: #2e3244; color: #e8e8f0; border: 0; border-radius: 6px; font-size: 14px; }",
    "#deaths button.death:disabled { color: #888; }",
    "#deaths .note { color: #aab; font-size: 13px; }",
    "#replay-bar { position: absolute; left: 0; right: 0; top: 0; display: flex; gap: 6px; align-items: center;",
    "  flex-wrap: wrap; padding: 6px; background: rgba(20, 22, 30, 0.85); z-index: 6; font-size: 14px; }",
    "#replay-bar button, #replay-bar a { background: #2e3244; color: #e8e8f0; border: 0; border-radius: 6px;",
    "  padding: 8px 12px; font-size: 14px; text-decoration: none; }",
  ].join("\n");
  document.head.appendChild(style);

  const list = document.createElement("div");
  list.id = "deaths";
  list.innerHTML = "<h1>First deaths</h1><p class='note' id='deaths-status'>Reading the database…</p>" +
    "<div id='deaths-groups'></div>";
  const bar = document.createElement("div");
  bar.id = "replay-bar";
  bar.hidden = true;
  bar.innerHTML = "<button id='replay-back'>List</button><button id='replay-pause'>Pause</button>" +
    "<button id='replay-step'>Step</button><a id='replay-link' href='#'>Link</a><span id='replay-status'></span>";
  document.body.appendChild(list);
  document.body.appendChild(bar);
  // The page keeps touches from scrolling or clicking anything over the game; the list and the buttons
  // are to be scrolled and tapped.
  for (const el of [list, bar])
    for (const type of ["touchstart", "touchmove", "touchend"])
      el.addEventListener(type, (e) => e.stopPropagation(), {passive: true});
  const $ = (id) => document.getElementById(id);

  const api = {
    list: () => JSON.parse(Module.UTF8ToString(Module._mv_deaths_list())),
    open: (path) => {
      const size = Module.lengthBytesUTF8(path) + 1;
      const at = Module._malloc(size);
      Module.stringToUTF8(path, at, size);
      const ok = Module._mv_deaths_open(at) === 1;
      Module._free(at);
      return ok;
    },
    control: (command) => Module._mv_deaths_control({play: 0, pause: 1, step: 2, close: 3}[command]),
    state: () => JSON.parse(Module.UTF8ToString(Module._mv_deaths_state())),
  };

  // The address of one death: this page with ?deaths=1&death=PATH (and the database, if the address
  // named one).
  function linkTo(path) {
    const q = new URLSearchParams(location.search);
    const out = new URLSearchParams();
    out.set("deaths", "1");
    if (q.get("db")) out.set("db", q.get("db"));
    out.set("death", path);
    return location.pathname + "?" + out.toString();
  }

  function text(tag, content, cls) {
    const e = document.createElement(tag);
    e.textContent = content;
    if (cls) e.className = cls;
    return e;
  }

  function drawList(answer) {
    const groups = $("deaths-groups");
    groups.replaceChildren();
    if (answer.state === "error") {
      $("deaths-status").textContent = "The records cannot be read: " + answer.error;
      return;
    }
    const deaths = answer.deaths || [];
    $("deaths-status").textContent = deaths.length + " first deaths in " + answer.database +
      ". Choose one to watch it.";
    const byLevel = {};
    for (const d of deaths) (byLevel[d.level] = byLevel[d.level] || []).push(d);
    for (const level of Object.keys(byLevel).sort((a, b) => a - b)) {
      groups.appendChild(text("h2", "Level " + level));
      const byRange = {};
      for (const d of byLevel[level]) (byRange[d.dieAt] = byRange[d.dieAt] || []).push(d);
      const ranges = Object.keys(byRange).sort((a, b) => parseInt(a, 10) - parseInt(b, 10));
      for (const range of ranges) {
        const label = /^[0-9]+to[0-9]+$/.test(range) ? "turns " + range.replace("to", " to ") : range;
        groups.appendChild(text("h3", label + " (" + byRange[range].length + ")"));
        for (const d of byRange[range]) {
          const b = text("button", (d.time || d.key) + " · " + d.moves + " moves" +
                         (d.problem ? " · " + d.problem : ""), "death");
          b.dataset.path = d.path;
          b.disabled = !!d.problem;
          b.addEventListener("click", () => watch(d.path));
          groups.appendChild(b);
        }
      }
    }
  }

  function watch(path) {
    if (!api.open(path)) return;
    history.replaceState(null, "", linkTo(path));
    showReplay();
  }

  function showReplay() {
    list.hidden = true;
    bar.hidden = false;
  }

  function showList() {
    api.control("close");
    const q = new URLSearchParams(location.search);
    q.delete("death");
    history.replaceState(null, "", location.pathname + "?" + q.toString());
    bar.hidden = true;
    list.hidden = false;
  }

  $("replay-back").addEventListener("click", showList);
  $("replay-pause").addEventListener("click", () => api.control(api.state().paused ? "play" : "pause"));
  $("replay-step").addEventListener("click", () => api.control("step"));

  function tick() {
    const s = api.state();
    if (s.path) {
      if (bar.hidden) showReplay();
      $("replay-pause").textContent = s.paused ? "Play" : "Pause";
      $("replay-link").href = linkTo(s.path);
      $("replay-status").textContent = s.path + " · segment " + s.segment + " of " + s.segments +
        (s.finished ? " · the end: the board at the death" : "");
    }
  }

  function waitForList() {
    const answer = api.list();
    if (answer.state === "loading") return setTimeout(waitForList, 200);
    drawList(answer);
    window.mergevolley.deaths.listed = true;
  }

  function start() {
    if (!window.mergevolley || !window.mergevolley.ready) return setTimeout(start, 100);
    window.mergevolley.deaths = Object.assign(api, {listed: false});
    waitForList();
    setInterval(tick, 200);
  }
  start();
})();
