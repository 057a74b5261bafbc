(function () {
  'use strict';

  function setup() {
    var body = document.body;

    // A "#group-" fragment opens that group.
    (function () {
      var hash = location.hash;
      if (hash.indexOf('#group-') !== 0) return;
      var id = hash.slice(1);
      var el = document.getElementById(id);
      if (!el) {
        try { el = document.getElementById(decodeURIComponent(id)); } catch (e) { el = null; }
      }
      if (el && el.tagName === 'DETAILS') el.open = true;
    })();

    // Schema viewers: each distinct piece is stored once at the end of the page; a slot lists the
    // pieces of one viewer and its number, which goes where a piece holds the marker "<v>". The
    // pieces read as they would without traffic: a slot with traffic carries its counts (data-n:
    // pairs of misses passed over and the count of the next one) and its "covered" figures (data-k,
    // in document order). A slot is put in place when its entry is first shown.
    var pieces = {};
    function piece(id) {
      if (!(id in pieces)) {
        var el = document.getElementById('svp' + id);
        pieces[id] = el ? el.textContent : '';
      }
      return pieces[id];
    }
    function lineClass(v, i) {
      function quiet(s) { return s === 'na' || s === 'empty'; }
      if (v === 'empty' && i === 'empty') return '';
      if (quiet(v) && quiet(i)) return 'l-na';
      if (v === 'hit') return i === 'miss' ? 'l-p' : 'l-f';
      if (v === 'miss') return i === 'hit' ? 'l-p' : 'l-n';
      return i === 'hit' ? 'l-f' : 'l-n';
    }
    function cellState(cell) { return cell.className.split(' ')[2]; }
    function putFigures(root, slot) {
      var n = (slot.getAttribute('data-n') || '').split(' ');
      if (n.length > 1) {
        var misses = root.querySelectorAll('.sv-row > .cell.miss');
        var at = -1;
        for (var k = 0; k + 1 < n.length; k += 2) {
          at += parseInt(n[k], 10) + 1;
          var cell = misses[at];
          if (!cell) break;
          cell.classList.replace('miss', 'hit');
          cell.textContent = n[k + 1];
          var row = cell.parentNode;
          var cells = row.querySelectorAll(':scope > .cell');
          var klass = lineClass(cellState(cells[0]), cellState(cells[1]));
          row.className = klass ? 'sv-row ' + klass : 'sv-row';
        }
      }
      var covered = (slot.getAttribute('data-k') || '').split(' ');
      if (covered.length > 0 && covered[0] !== '') {
        var marks = root.querySelectorAll('.ref-components-summary, .ref-component-stats');
        for (var j = 0; j < marks.length && j < covered.length; j++) {
          var text = marks[j].textContent;
          marks[j].textContent = covered[j] + text.slice(text.indexOf(' '));
        }
      }
    }
    function showViewers(scope) {
      var slots = scope.querySelectorAll('.sv-slot');
      for (var i = 0; i < slots.length; i++) {
        var slot = slots[i];
        var ids = (slot.getAttribute('data-c') || '').split(' ');
        var html = '';
        for (var k = 0; k < ids.length; k++) if (ids[k] !== '') html += piece(ids[k]);
        html = html.split('<v>').join(slot.getAttribute('data-v') || '');
        if (slot.hasAttribute('data-n') || slot.hasAttribute('data-k')) {
          var template = document.createElement('template');
          template.innerHTML = html;
          putFigures(template.content, slot);
          slot.parentNode.insertBefore(template.content, slot);
        } else {
          slot.insertAdjacentHTML('beforebegin', html);
        }
        slot.parentNode.removeChild(slot);
      }
    }
    // An entry's detail waits in a data block too, until the entry is first shown.
    function showDetail(entry) {
      var block = entry.querySelector(':scope > .accordion-content > script[type="text/x-lumivore-detail"]');
      if (block) {
        block.insertAdjacentHTML('beforebegin', block.textContent);
        block.parentNode.removeChild(block);
      }
      showViewers(entry);
    }
    document.addEventListener('change', function (event) {
      var box = event.target;
      if (box && box.checked && box.parentElement && box.parentElement.classList.contains('accordion')) {
        showDetail(box.parentElement);
      }
    });

    // Opens every details and entry around `el`.
    function openAround(el) {
      for (; el && el !== body; el = el.parentElement) {
        if (el.tagName === 'DETAILS') el.open = true;
        if (el.classList.contains('accordion')) {
          var box = el.querySelector(':scope > input[type="checkbox"]');
          if (box) box.checked = true;
          showDetail(el);
        }
      }
    }

    // Reference links: open everything around the target before the browser follows the link.
    document.addEventListener('click', function (event) {
      var link = event.target && event.target.closest ? event.target.closest('a.ref-link') : null;
      if (!link) return;
      var href = link.getAttribute('href') || '';
      if (href.length < 2 || href.charAt(0) !== '#') return;
      openAround(document.getElementById(href.slice(1)));
    });

    // An address whose fragment names a referenced component ("#acc{viewer}-ref-{name}"): the
    // viewer is put in place and opened, then the browser is sent to the fragment again, now that
    // its target exists.
    function revealComponent() {
      var id = location.hash.slice(1);
      try { id = decodeURIComponent(id); } catch (e) { /* keep it as written */ }
      var number = /^acc(\d+)-ref-/.exec(id);
      if (!number) return;
      var el = document.getElementById(id);
      var missing = !el;
      if (missing) {
        // The entry whose detail holds that viewer, shown or not yet.
        var viewer = parseInt(number[1], 10);
        var slot = document.querySelector('.sv-slot[data-v="' + viewer + '"]');
        var entry = slot ? slot.closest('.accordion') : null;
        var blocks = document.querySelectorAll('script[type="text/x-lumivore-detail"][data-v]');
        for (var i = 0; !entry && i < blocks.length; i++) {
          var range = blocks[i].getAttribute('data-v').split('-');
          if (parseInt(range[0], 10) <= viewer && viewer <= parseInt(range[1], 10)) entry = blocks[i].closest('.accordion');
        }
        if (!entry) return;
        showDetail(entry);
        el = document.getElementById(id);
      }
      if (!el) return;
      openAround(el);
      if (missing) location.replace(location.hash);
    }
    revealComponent();
    window.addEventListener('hashchange', revealComponent);

    // Cell tooltips, made the first time the pointer rests on a cell.
    document.addEventListener('mouseover', function (event) {
      var cell = event.target && event.target.closest ? event.target.closest('.sv-row .cell') : null;
      if (!cell || cell.hasAttribute('data-tip') || cell.classList.contains('empty')) return;
      var kind = cell.classList.contains('v') ? 'Valid' : 'Invalid';
      var tip = null;
      if (cell.classList.contains('hit')) {
        var text = cell.textContent.trim();
        tip = kind + ' hit - ' + text + (parseInt(text, 10) === 1 ? ' time' : ' times');
      } else if (cell.classList.contains('miss')) {
        tip = kind + ' never tested';
      } else if (cell.classList.contains('na')) {
        tip = kind + ' not applicable for this keyword';
      }
      if (tip !== null) cell.setAttribute('data-tip', tip);
    });

    // The age of the generation time.
    function age(seconds) {
      function round(x) { return Math.floor(x + 0.5); }
      function say(n, unit) { return n === 1 ? '1 ' + unit + ' ago' : n + ' ' + unit + 's ago'; }
      if (seconds < 45) return 'just now';
      if (seconds < 3600) return say(round(seconds / 60), 'minute');
      if (seconds < 86400) return say(round(seconds / 3600), 'hour');
      if (seconds < 86400 * 30) return say(round(seconds / 86400), 'day');
      if (seconds < 86400 * 365) return say(round(seconds / (86400 * 30)), 'month');
      return say(round(seconds / (86400 * 365)), 'year');
    }
    Array.prototype.forEach.call(document.querySelectorAll('.time[data-iso]'), function (el) {
      var at = Date.parse(el.getAttribute('data-iso'));
      var rel = el.querySelector('.rel');
      if (isNaN(at) || !rel) return;
      rel.textContent = age((Date.now() - at) / 1000);
    });

    // Entries and groups.
    var accordions = Array.prototype.map.call(document.querySelectorAll('.accordion'), function (el) {
      var op = el.querySelector('.operation');
      return {
        el: el,
        box: el.querySelector(':scope > input[type="checkbox"]'),
        search: ((op && op.getAttribute('data-search')) || '').toLowerCase()
      };
    });
    var groups = Array.prototype.map.call(document.querySelectorAll('details.group'), function (el) {
      return {
        el: el,
        accordions: accordions.filter(function (a) { return el.contains(a.el); })
      };
    });
    var chips = Array.prototype.slice.call(document.querySelectorAll('.filter-chip'));

    function isVisible(a) {
      if (a.el.hasAttribute('data-search-hide')) return false;
      if (!body.hasAttribute('data-show-' + a.el.getAttribute('data-covered'))) return false;
      if (a.el.getAttribute('data-deprecated') === 'true' && !body.hasAttribute('data-show-deprecated')) return false;
      return true;
    }

    function updateGroups() {
      groups.forEach(function (g) {
        if (g.accordions.some(isVisible)) g.el.removeAttribute('data-empty');
        else g.el.setAttribute('data-empty', '');
      });
    }

    var emptyState = document.getElementById('empty-state');
    var emptyTitle = document.getElementById('empty-state-title');
    var emptyMsg = document.getElementById('empty-state-msg');

    function updateEmptyState() {
      if (!emptyState) return;
      if (accordions.length === 0 || accordions.some(isVisible)) {
        emptyState.style.display = 'none';
        return;
      }
      var anyOn = chips.some(function (c) { return c.classList.contains('on'); });
      if (emptyTitle) emptyTitle.textContent = anyOn ? 'No operations match' : 'Nothing to show';
      if (emptyMsg) {
        emptyMsg.textContent = anyOn ? 'Try clearing the search or enabling more filters.'
                                     : 'Turn on at least one filter to see operations.';
      }
      emptyState.style.display = '';
    }

    function syncChips() {
      chips.forEach(function (c) {
        var name = 'data-show-' + c.getAttribute('data-filter');
        if (c.classList.contains('on')) body.setAttribute(name, '');
        else body.removeAttribute(name);
      });
    }

    function setChip(chip, on) {
      chip.classList.toggle('on', on);
      chip.setAttribute('aria-pressed', on ? 'true' : 'false');
    }

    function storeFilters() {
      var active = chips.filter(function (c) { return c.classList.contains('on'); })
                        .map(function (c) { return c.getAttribute('data-filter'); });
      var isDefault = active.length === 3 && active.indexOf('covered') >= 0 &&
                      active.indexOf('partial') >= 0 && active.indexOf('uncovered') >= 0;
      var parts = location.search.replace(/^\?/, '').split('&').filter(function (part) {
        if (part === '') return false;
        var name = part.split('=')[0];
        try { name = decodeURIComponent(name.replace(/\+/g, ' ')); } catch (e) { /* keep it as written */ }
        return name !== 'filter';
      });
      if (!isDefault) parts.push('filter=' + active.map(encodeURIComponent).join(','));
      var url = location.pathname + (parts.length ? '?' + parts.join('&') : '') + location.hash;
      try { history.replaceState(history.state, '', url); } catch (e) { /* an address that cannot change */ }
    }

    // Initial filters from the address.
    var query = new URLSearchParams(location.search);
    if (query.has('filter')) {
      var wanted = query.get('filter').split(',').filter(function (s) { return s !== ''; });
      chips.forEach(function (c) { setChip(c, wanted.indexOf(c.getAttribute('data-filter')) >= 0); });
    }
    syncChips();

    chips.forEach(function (c) {
      c.addEventListener('click', function () {
        setChip(c, !c.classList.contains('on'));
        syncChips();
        storeFilters();
        updateGroups();
        updateEmptyState();
      });
    });

    // Search.
    var input = document.getElementById('search-input');
    var bar = input ? input.closest('.search-bar') : null;
    var timer = null;

    function runSearch() {
      var q = input ? input.value.trim().toLowerCase() : '';
      if (bar) bar.classList.toggle('has-value', q !== '');
      accordions.forEach(function (a) {
        if (q !== '' && a.search.indexOf(q) === -1) a.el.setAttribute('data-search-hide', '');
        else a.el.removeAttribute('data-search-hide');
      });
      updateGroups();
      updateEmptyState();
    }

    if (input) {
      input.addEventListener('input', function () {
        if (timer !== null) clearTimeout(timer);
        timer = setTimeout(function () { timer = null; runSearch(); }, 150);
      });
    }
    var clear = document.querySelector('.clear-btn');
    if (clear && input) {
      clear.addEventListener('click', function () {
        if (timer !== null) { clearTimeout(timer); timer = null; }
        input.value = '';
        runSearch();
        input.focus();
      });
    }

    // Expand and collapse all. Expanding puts every entry's detail in place, so that the browser's
    // find reaches all of them: the entries near the screen first, then the others in chunks of a
    // few milliseconds each, so that the page answers meanwhile. Collapsing stops the chunks.
    var observer = null;
    if ('IntersectionObserver' in window) {
      observer = new IntersectionObserver(function (changes) {
        changes.forEach(function (change) {
          var a = change.target;
          a.lumivoreNear = change.isIntersecting;
          if (change.isIntersecting && a.lumivoreBox && a.lumivoreBox.checked) showDetail(a);
        });
      }, { rootMargin: '1000px 0px' });
    }
    accordions.forEach(function (a) {
      a.el.lumivoreBox = a.box;
      if (observer) observer.observe(a.el);
    });
    var expanded = false;
    var fillRun = 0;
    function fillDetails() {
      var run = ++fillRun;
      var near = accordions.filter(function (a) { return a.el.lumivoreNear; });
      var queue = near.concat(accordions.filter(function (a) { return !a.el.lumivoreNear; }));
      var next = 0;
      function chunk() {
        if (run !== fillRun || !expanded) return;
        var until = Date.now() + 12;
        while (next < queue.length) {
          showDetail(queue[next++].el);
          if (next > near.length && Date.now() >= until) break;
        }
        if (next < queue.length) setTimeout(chunk, 0);
      }
      chunk();
    }
    var toggle = document.getElementById('toggle-all');
    var toggleText = document.getElementById('toggle-text');
    var toggleIcon = document.getElementById('toggle-icon');
    if (toggle) {
      toggle.addEventListener('click', function () {
        expanded = !expanded;
        accordions.forEach(function (a) {
          if (a.box) a.box.checked = expanded;
        });
        if (expanded) fillDetails();
        if (toggleText) toggleText.textContent = expanded ? 'Collapse all' : 'Expand all';
        if (toggleIcon) toggleIcon.classList.toggle('rotated', expanded);
      });
    }

    runSearch();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', setup);
  else setup();
})();
