#include "reports/html/html_assets.h"

namespace lumivore::openapi {
namespace {

constexpr std::string_view kStyleSheet = R"CSS(
:root {
  --color-background: #1a1a1a;
  --color-surface-1: #212121;
  --color-surface-2: #2a2a2a;
  --color-border: #616161;
  --color-border-subtle: #404040;
  --color-text-primary: #eaebef;
  --color-text-secondary: #b6b6b6;
  --color-brand-success: #51cd78;
  --color-brand-success-bg: #51cd781a;
  --color-brand-success-border: #51cd782e;
  --color-brand-warning: #f5b74c;
  --color-brand-warning-bg: #f5b74c1a;
  --color-brand-warning-border: #f5b74c2e;
  --color-brand-danger: #f76f61;
  --color-brand-danger-bg: #f76f611a;
  --color-brand-danger-border: #f76f612e;
  --color-brand-info: #3b82f6;
  --color-brand-info-bg: #3b82f61a;
  --color-brand-info-border: #3b82f62e;
  --color-coverage-positive: #349147;
  --font-sans: "Poppins", sans-serif;
  --font-mono: ui-monospace, SFMono-Regular, Menlo, Consolas, "Liberation Mono", monospace;
  --radius: 10px;
  color-scheme: dark;
}

*, *::before, *::after { box-sizing: border-box; }

html { -webkit-text-size-adjust: 100%; }

body {
  margin: 0;
  background: var(--color-background);
  color: var(--color-text-primary);
  font-family: var(--font-sans);
  font-size: 14px;
  line-height: 1.5;
}

a { color: var(--color-brand-info); }

svg { flex: none; }

button, input { font: inherit; color: inherit; }

.sr-only {
  position: absolute;
  width: 1px;
  height: 1px;
  padding: 0;
  margin: -1px;
  overflow: hidden;
  clip: rect(0, 0, 0, 0);
  white-space: nowrap;
  border: 0;
}

/* ---------------------------------------------------------------- coverage magnitude */

.magnitude {
  --p: clamp(0, var(--pct, 0), 100);
  --lo: clamp(0, var(--p) * 2, 100);
  --hi: clamp(0, var(--p) * 2 - 100, 100);
  --magnitude: color-mix(in oklch,
    color-mix(in oklch, var(--color-brand-danger), var(--color-brand-warning) calc(var(--lo) * 1%)),
    var(--color-coverage-positive) calc(var(--hi) * 1%));
}

/* ---------------------------------------------------------------- frame */

.container {
  max-width: 1200px;
  margin: 0 auto;
  padding: 0 24px;
}

header.container {
  display: flex;
  align-items: flex-end;
  justify-content: space-between;
  gap: 16px;
  flex-wrap: wrap;
  padding-top: 32px;
  padding-bottom: 24px;
}

.logotype {
  display: flex;
  align-items: center;
  gap: 10px;
  font-size: 24px;
  font-weight: 600;
  letter-spacing: -0.01em;
  overflow-wrap: anywhere;
}

.lv-header-mark { width: 28px; height: 28px; }

.subtitle {
  color: var(--color-text-secondary);
  font-size: 13px;
  margin-top: 2px;
}

.time {
  display: flex;
  gap: 8px;
  align-items: baseline;
  color: var(--color-text-secondary);
  font-size: 12px;
}

.time .rel { color: var(--color-text-primary); }
.time .rel:empty { display: none; }
.time .rel::after { content: "\00b7"; margin-left: 8px; color: var(--color-text-secondary); }

/* ---------------------------------------------------------------- metric cards */

.charts {
  display: grid;
  grid-template-columns: repeat(5, minmax(0, 1fr));
  gap: 12px;
  margin-bottom: 24px;
}

.mc {
  position: relative;
  display: flex;
  flex-direction: column;
  gap: 6px;
  padding: 14px 16px 16px;
  background: var(--color-surface-1);
  border: 1px solid var(--color-border-subtle);
  border-radius: var(--radius);
  overflow: hidden;
}

.mc-head {
  display: flex;
  align-items: center;
  justify-content: space-between;
  gap: 8px;
}

.mc-title { font-weight: 600; font-size: 14px; }

.mc-state {
  width: 8px;
  height: 8px;
  border-radius: 50%;
  background: var(--color-border);
}

.mc-desc {
  color: var(--color-text-secondary);
  font-size: 12px;
  min-height: 2.5em;
}

.mc-body {
  display: flex;
  align-items: center;
  gap: 14px;
}

.mc-arc {
  flex: none;
  width: 56px;
  height: 56px;
  border-radius: 50%;
  background: conic-gradient(var(--magnitude) calc(var(--p) * 1%), var(--color-surface-2) 0);
  -webkit-mask: radial-gradient(farthest-side, transparent calc(100% - 7px), #000 calc(100% - 6px));
  mask: radial-gradient(farthest-side, transparent calc(100% - 7px), #000 calc(100% - 6px));
}

.mc-num {
  display: flex;
  flex-direction: column;
  min-width: 0;
}

.mc-num .big {
  font-size: 26px;
  font-weight: 600;
  line-height: 1.15;
  color: var(--magnitude);
  font-variant-numeric: tabular-nums;
}

.mc-num .big .unit {
  font-size: 15px;
  font-weight: 500;
  margin-left: 1px;
}

.mc-num .sub {
  color: var(--color-text-secondary);
  font-size: 12px;
  overflow-wrap: anywhere;
}

.mc-accent {
  display: none;
  height: 4px;
  border-radius: 2px;
  background: var(--color-surface-2);
  overflow: hidden;
}

.mc-accent .fill {
  display: block;
  height: 100%;
  width: calc(var(--p) * 1%);
  background: var(--magnitude);
}

.mc.state-covered .mc-state { background: var(--color-brand-success); }

.mc.state-partial { border-color: var(--color-brand-warning-border); }
.mc.state-partial .mc-state { background: var(--color-brand-warning); }

.mc.state-uncovered {
  border-color: var(--color-brand-danger-border);
  background: linear-gradient(var(--color-brand-danger-bg), var(--color-brand-danger-bg)), var(--color-surface-1);
}
.mc.state-uncovered .mc-state { background: var(--color-brand-danger); }

.mc.state-neutral .mc-state { background: var(--color-border); }
.mc.state-neutral .mc-arc { background: var(--color-border-subtle); }
.mc.state-neutral .big { color: var(--color-text-secondary); }
.mc.state-neutral .big .unit { display: none; }
.mc.state-neutral .mc-accent .fill { width: 0; }

/* ---------------------------------------------------------------- tools: search, filters, toggle */

.coverage-tools {
  display: flex;
  align-items: center;
  flex-wrap: wrap;
  gap: 10px 16px;
  margin-bottom: 16px;
}

.search-bar {
  position: relative;
  flex: 1 1 240px;
  max-width: 360px;
}

.search-icon {
  position: absolute;
  left: 11px;
  top: 50%;
  transform: translateY(-50%);
  color: var(--color-text-secondary);
  pointer-events: none;
}

.search-input {
  width: 100%;
  padding: 7px 32px 7px 32px;
  background: var(--color-surface-1);
  border: 1px solid var(--color-border-subtle);
  border-radius: 8px;
  outline: none;
}

.search-input:focus { border-color: var(--color-brand-info); }
.search-input::placeholder { color: var(--color-text-secondary); opacity: 0.8; }

.clear-btn {
  position: absolute;
  right: 6px;
  top: 50%;
  transform: translateY(-50%);
  display: none;
  align-items: center;
  justify-content: center;
  width: 22px;
  height: 22px;
  padding: 0;
  border: 0;
  border-radius: 50%;
  background: var(--color-surface-2);
  color: var(--color-text-secondary);
  cursor: pointer;
}

.search-bar.has-value .clear-btn { display: flex; }
.clear-btn:hover { color: var(--color-text-primary); }

.filter-group {
  display: flex;
  align-items: center;
  flex-wrap: wrap;
  gap: 6px;
}

.filter-group-label {
  color: var(--color-text-secondary);
  font-size: 12px;
  margin-right: 2px;
}

.filter-chip {
  display: inline-flex;
  align-items: center;
  gap: 6px;
  padding: 4px 10px;
  border: 1px solid var(--color-border-subtle);
  border-radius: 999px;
  background: transparent;
  color: var(--color-text-secondary);
  font-size: 12px;
  cursor: pointer;
  opacity: 0.6;
}

.filter-chip .dot {
  width: 7px;
  height: 7px;
  border-radius: 50%;
  background: var(--color-border);
}

.filter-chip .ct {
  font-variant-numeric: tabular-nums;
  color: var(--color-text-secondary);
}

.filter-chip.on {
  opacity: 1;
  color: var(--color-text-primary);
  background: var(--color-surface-2);
  border-color: var(--color-border);
}

.filter-chip.covered .dot { background: var(--color-brand-success); }
.filter-chip.partial .dot { background: var(--color-brand-warning); }
.filter-chip.uncovered .dot { background: var(--color-brand-danger); }
.filter-chip.deprecated .dot { background: var(--color-text-secondary); }

.filter-divider {
  width: 1px;
  height: 18px;
  background: var(--color-border-subtle);
  margin: 0 4px;
}

.toggle-all-btn {
  display: inline-flex;
  align-items: center;
  gap: 6px;
  margin-left: auto;
  padding: 5px 12px;
  border: 1px solid var(--color-border-subtle);
  border-radius: 8px;
  background: var(--color-surface-1);
  font-size: 12px;
  cursor: pointer;
}

.toggle-all-btn:hover { border-color: var(--color-border); }

.toggle-icon {
  transform: rotate(180deg);
  transition: transform 0.15s ease;
}

.toggle-icon.rotated { transform: none; }

.empty-state {
  display: flex;
  flex-direction: column;
  align-items: center;
  gap: 4px;
  padding: 48px 16px;
  border: 1px dashed var(--color-border-subtle);
  border-radius: var(--radius);
  color: var(--color-text-secondary);
  text-align: center;
}

.empty-state b { color: var(--color-text-primary); font-weight: 600; }

/* ---------------------------------------------------------------- visibility */

body:not([data-show-covered]) .accordion[data-covered="covered"],
body:not([data-show-partial]) .accordion[data-covered="partial"],
body:not([data-show-uncovered]) .accordion[data-covered="uncovered"],
body:not([data-show-deprecated]) .accordion[data-deprecated="true"],
.accordion[data-search-hide],
details.group[data-empty] {
  display: none;
}

/* ---------------------------------------------------------------- operation groups */

.operation-list {
  display: flex;
  flex-direction: column;
  gap: 12px;
  margin-bottom: 40px;
}

details.group {
  position: relative;
  background: var(--color-surface-1);
  border: 1px solid var(--color-border-subtle);
  border-radius: var(--radius);
}

summary { list-style: none; }
summary::-webkit-details-marker { display: none; }

.group-head {
  display: grid;
  grid-template-columns: auto minmax(0, 1fr) auto 120px 56px;
  align-items: center;
  gap: 12px;
  padding: 12px 16px;
  cursor: pointer;
  border-radius: var(--radius);
}

.group-head:hover { background: var(--color-surface-2); }

.group-chev {
  display: flex;
  color: var(--color-text-secondary);
}

.group-chev svg {
  transform: rotate(90deg);
  transition: transform 0.15s ease;
}

details.group[open] > .group-head .group-chev svg { transform: rotate(180deg); }

.group-name {
  font-weight: 600;
  font-size: 15px;
  overflow: hidden;
  text-overflow: ellipsis;
  white-space: nowrap;
}

.group-count {
  display: flex;
  align-items: center;
  gap: 10px;
  color: var(--color-text-secondary);
  font-size: 12px;
  white-space: nowrap;
}

.group-count .b {
  display: inline-flex;
  align-items: center;
  gap: 5px;
}

.group-count .b::before {
  content: "";
  width: 6px;
  height: 6px;
  border-radius: 50%;
}

.group-count .b.ok::before { background: var(--color-brand-success); }
.group-count .b.wn::before { background: var(--color-brand-warning); }
.group-count .b.bd::before { background: var(--color-brand-danger); }
.group-count .b.zero { opacity: 0.4; }

.group-bar {
  height: 6px;
  border-radius: 3px;
  background: var(--color-surface-2);
  overflow: hidden;
}

.group-bar .fill {
  display: block;
  height: 100%;
  width: calc(var(--p) * 1%);
  background: var(--magnitude);
}

.group-pct {
  text-align: right;
  font-weight: 600;
  font-variant-numeric: tabular-nums;
  color: var(--magnitude);
}

.anchor {
  position: absolute;
  top: 12px;
  right: -22px;
  color: var(--color-text-secondary);
  text-decoration: none;
  opacity: 0;
  transition: opacity 0.15s ease;
}

details.group:hover > .anchor, .anchor:focus { opacity: 1; }

.group-body {
  border-top: 1px solid var(--color-border-subtle);
}

/* ---------------------------------------------------------------- operation entries */

.accordion {
  position: relative;
  border-bottom: 1px solid var(--color-border-subtle);
  /* Entries off screen are not laid out: a report of a thousand operations opens at once. */
  content-visibility: auto;
  contain-intrinsic-size: auto 46px;
}

.accordion:last-child { border-bottom: 0; }

.accordion > input[type="checkbox"] {
  position: absolute;
  opacity: 0;
  pointer-events: none;
  width: 1px;
  height: 1px;
}

.accordion-header {
  display: grid;
  grid-template-columns: 16px 64px minmax(0, 1fr) 72px 72px 132px 16px;
  align-items: center;
  gap: 12px;
  padding: 10px 16px;
  border-left: 3px solid transparent;
  cursor: pointer;
}

.accordion-header:hover { background: var(--color-surface-2); }
.accordion > input[type="checkbox"]:focus-visible + .accordion-header { outline: 2px solid var(--color-brand-info); }

.accordion-header.state-partial { border-left-color: var(--color-brand-warning-border); }
.accordion-header.state-uncovered { border-left-color: var(--color-brand-danger-border); }

.accordion-header.deprecated { opacity: 0.55; }
.accordion-header.deprecated .operation { text-decoration: line-through; }

.row-status { display: flex; }
.accordion-header.state-covered .row-status { color: var(--color-brand-success); }
.accordion-header.state-partial .row-status { color: var(--color-brand-warning); }
.accordion-header.state-uncovered .row-status { color: var(--color-brand-danger); }

.method {
  justify-self: start;
  padding: 2px 8px;
  border-radius: 5px;
  border: 1px solid var(--color-border-subtle);
  font-family: var(--font-mono);
  font-size: 11px;
  font-weight: 600;
  letter-spacing: 0.02em;
  color: var(--color-text-secondary);
}

.method.get, .method.head, .method.options {
  color: var(--color-brand-info);
  background: var(--color-brand-info-bg);
  border-color: var(--color-brand-info-border);
}

.method.post, .method.patch {
  color: var(--color-brand-success);
  background: var(--color-brand-success-bg);
  border-color: var(--color-brand-success-border);
}

.method.put {
  color: var(--color-brand-warning);
  background: var(--color-brand-warning-bg);
  border-color: var(--color-brand-warning-border);
}

.method.delete {
  color: var(--color-brand-danger);
  background: var(--color-brand-danger-bg);
  border-color: var(--color-brand-danger-border);
}

.operation.path {
  font-family: var(--font-mono);
  font-size: 13px;
  overflow: hidden;
  text-overflow: ellipsis;
  white-space: nowrap;
}

.operation.path .var { color: var(--color-brand-info); }

.stat-stack {
  display: flex;
  flex-direction: column;
  align-items: flex-end;
  line-height: 1.2;
}

.stat-stack .n { font-weight: 600; font-variant-numeric: tabular-nums; }
.stat-stack .l { color: var(--color-text-secondary); font-size: 11px; }
.stat-stack.dim .n { opacity: 0.4; }

.coverage-cell {
  display: flex;
  align-items: center;
  gap: 8px;
}

.progress-bar {
  flex: 1;
  height: 6px;
  border-radius: 3px;
  background: var(--color-surface-2);
  overflow: hidden;
}

.progress-fill {
  height: 100%;
  width: calc(var(--p) * 1%);
  background: var(--magnitude);
}

.progress-text {
  min-width: 40px;
  text-align: right;
  font-weight: 600;
  font-variant-numeric: tabular-nums;
  color: var(--magnitude);
}

.progress-text .unit { font-size: 11px; font-weight: 500; }

.accordion-arrow { display: flex; color: var(--color-text-secondary); }

.accordion-arrow svg {
  transform: rotate(90deg);
  transition: transform 0.15s ease;
}

.accordion > input[type="checkbox"]:checked + .accordion-header .accordion-arrow svg { transform: rotate(180deg); }

.accordion-content {
  height: 0;
  overflow: hidden;
}

.accordion > input[type="checkbox"]:checked ~ .accordion-content { height: auto; }

.op-detail {
  content-visibility: auto;
  contain-intrinsic-size: auto 480px;
  padding: 4px 16px 18px 35px;
}

.op-detail:empty { display: none; }

.op-noscript {
  padding: 10px 16px 14px 35px;
  color: var(--color-text-secondary);
  font-size: 13px;
}

.op-errors {
  margin: 12px 0 4px;
  padding: 10px 12px;
  border: 1px solid var(--color-brand-danger-border);
  border-radius: 8px;
  background: var(--color-brand-danger-bg);
  color: var(--color-brand-danger);
  font-family: var(--font-mono);
  font-size: 12px;
  overflow-wrap: anywhere;
}

.op-section {
  display: flex;
  align-items: baseline;
  justify-content: space-between;
  gap: 12px;
  margin: 18px 0 8px;
  padding-bottom: 6px;
  border-bottom: 1px solid var(--color-border-subtle);
  font-size: 12px;
  font-weight: 600;
  letter-spacing: 0.04em;
  text-transform: uppercase;
}

.op-section-meta {
  color: var(--color-text-secondary);
  font-weight: 400;
  letter-spacing: 0;
  text-transform: none;
}

.op-section-meta b { font-weight: 600; color: var(--color-text-primary); }
.op-section-meta.ok, .op-section-meta.ok b { color: var(--color-brand-success); }
.op-section-meta.bad, .op-section-meta.bad b { color: var(--color-brand-danger); }

.op-subsection {
  margin: 14px 0 6px;
  font-size: 12px;
  font-weight: 600;
}

.op-subsection .hint { color: var(--color-text-secondary); font-weight: 400; }

.op-item {
  display: flex;
  align-items: baseline;
  justify-content: space-between;
  gap: 12px;
  margin: 10px 0 6px;
}

.op-item-name {
  font-family: var(--font-mono);
  font-size: 13px;
  overflow-wrap: anywhere;
}

.op-item-meta { font-size: 12px; white-space: nowrap; font-variant-numeric: tabular-nums; }
.op-item-meta.ok { color: var(--color-brand-success); }
.op-item-meta.bad { color: var(--color-brand-danger); font-weight: 600; }
.op-item-meta.muted { color: var(--color-text-secondary); font-style: italic; }

/* ---------------------------------------------------------------- schema viewer */

.sv {
  border: 1px solid var(--color-border-subtle);
  border-radius: 8px;
  background: var(--color-background);
  margin-bottom: 8px;
}

.sc {
  font-family: var(--font-mono);
  font-size: 12px;
  line-height: 1.55;
}

.sv-head, .sv-row {
  display: grid;
  grid-template-columns: 40px 64px 64px minmax(0, 1fr);
}

.sv-head {
  color: var(--color-text-secondary);
  font-family: var(--font-sans);
  font-size: 11px;
  border-bottom: 1px solid var(--color-border-subtle);
}

.sv-head span { padding: 4px 8px; }
.sv-head .h-v, .sv-head .h-i { text-align: center; }

.sv-row:hover { background: var(--color-surface-1); }

.sv-row .ln {
  padding: 0 8px;
  text-align: right;
  color: var(--color-text-secondary);
  opacity: 0.6;
  user-select: none;
}

.sv-row .cell {
  position: relative;
  margin: 1px 4px;
  border-radius: 4px;
  text-align: center;
  font-variant-numeric: tabular-nums;
}

.cell.hit { color: var(--color-brand-success); background: var(--color-brand-success-bg); }
.cell.miss { color: var(--color-brand-danger); background: var(--color-brand-danger-bg); }
.cell.na { color: var(--color-text-secondary); font-style: italic; opacity: 0.7; }
.cell.empty { visibility: hidden; }

.sv-row .cell[data-tip]:not(.empty):hover::after {
  content: attr(data-tip);
  position: absolute;
  bottom: calc(100% + 6px);
  left: 50%;
  transform: translateX(-50%);
  z-index: 10;
  padding: 4px 8px;
  border: 1px solid var(--color-border);
  border-radius: 6px;
  background: var(--color-surface-2);
  color: var(--color-text-primary);
  font-family: var(--font-sans);
  font-style: normal;
  font-size: 11px;
  white-space: nowrap;
  pointer-events: none;
}

.sv-row .cl {
  padding: 0 10px;
  border-left: 3px solid transparent;
  white-space: pre-wrap;
  overflow-wrap: anywhere;
}

.sv-row.l-f .cl { border-left-color: var(--color-coverage-positive); }
.sv-row.l-p .cl { border-left-color: var(--color-brand-warning); }
.sv-row.l-n .cl { border-left-color: var(--color-brand-danger); }
.sv-row.l-na .cl { border-left-color: var(--color-border-subtle); }

.ref-link {
  color: var(--color-brand-info);
  text-decoration: underline dotted;
  text-underline-offset: 2px;
}

.ic {
  border: 1px solid var(--color-brand-info-border);
  border-radius: 8px;
  margin-bottom: 8px;
}

.ic > .sv { border: 0; margin: 0; border-radius: 0 0 8px 8px; }

.ic-h {
  display: flex;
  align-items: center;
  gap: 6px;
  padding: 6px 10px;
  background: var(--color-brand-info-bg);
  color: var(--color-brand-info);
  font-size: 12px;
  border-radius: 8px 8px 0 0;
}

.ic-n { font-family: var(--font-mono); color: var(--color-text-primary); }

.ref-components-section {
  margin: 4px 0 10px;
  border: 1px solid var(--color-border-subtle);
  border-radius: 8px;
}

.ref-components-toggle {
  display: flex;
  align-items: center;
  gap: 10px;
  padding: 7px 10px;
  font-size: 12px;
  cursor: pointer;
}

.ref-components-summary { color: var(--color-text-secondary); margin-left: auto; }

details[open] > summary > .toggle-icon { transform: none; }

.ref-components-list { padding: 0 8px 8px; }

.ref-component {
  border-top: 1px solid var(--color-border-subtle);
  border-radius: 6px;
}

.ref-component:target { animation: ref-flash 1.6s ease-out; }

@keyframes ref-flash {
  0%, 35% { background: var(--color-brand-info-bg); box-shadow: 0 0 0 1px var(--color-brand-info-border); }
  100% { background: transparent; box-shadow: none; }
}

.ref-component-header {
  display: flex;
  align-items: center;
  gap: 10px;
  padding: 6px 4px;
  font-size: 12px;
  cursor: pointer;
}

.ref-component-name { font-family: var(--font-mono); }
.ref-component-stats { color: var(--color-text-secondary); margin-left: auto; }
.ref-component-content { padding: 2px 0 6px; }

/* ---------------------------------------------------------------- responses and examples */

.op-cols, .op-resp-row {
  display: grid;
  grid-template-columns: 72px minmax(0, 1fr) 64px 96px;
  align-items: center;
  gap: 10px;
  padding: 4px 8px;
}

.op-cols {
  color: var(--color-text-secondary);
  font-size: 11px;
  text-transform: uppercase;
  letter-spacing: 0.04em;
}

.op-cols .ch-h, .op-cols .ch-a { text-align: right; }

.op-resp-row {
  border-left: 2px solid transparent;
  border-radius: 4px;
  font-size: 13px;
}

.op-resp-row:hover { background: var(--color-surface-2); }

.op-resp-row .code {
  justify-self: start;
  padding: 1px 7px;
  border-radius: 5px;
  border: 1px solid var(--color-border-subtle);
  font-family: var(--font-mono);
  font-size: 12px;
  color: var(--color-text-secondary);
}

.op-resp-row.success .code { color: var(--color-brand-success); background: var(--color-brand-success-bg); border-color: var(--color-brand-success-border); }
.op-resp-row.redirect .code { color: var(--color-brand-info); background: var(--color-brand-info-bg); border-color: var(--color-brand-info-border); }
.op-resp-row.client .code { color: var(--color-brand-warning); background: var(--color-brand-warning-bg); border-color: var(--color-brand-warning-border); }
.op-resp-row.server .code { color: var(--color-brand-danger); background: var(--color-brand-danger-bg); border-color: var(--color-brand-danger-border); }

.op-resp-row .desc {
  overflow: hidden;
  text-overflow: ellipsis;
  white-space: nowrap;
  color: var(--color-text-secondary);
}

.op-resp-row .hits, .op-resp-row .avg {
  text-align: right;
  font-variant-numeric: tabular-nums;
}

.op-resp-row .avg .unit { color: var(--color-text-secondary); font-size: 11px; margin-left: 2px; }
.op-resp-row.never .hits, .op-resp-row.never .avg { color: var(--color-brand-danger); }
.op-resp-row.undocumented { border-left: 2px dashed var(--color-border); }

.op-examples-group-head {
  margin: 10px 0 4px;
  color: var(--color-text-secondary);
  font-size: 12px;
}

.op-examples-group-head b { color: var(--color-text-primary); font-weight: 600; }

.op-example {
  display: grid;
  grid-template-columns: 10px minmax(0, 1fr) minmax(0, 40%);
  align-items: start;
  gap: 10px;
  padding: 4px 8px;
  border-left: 2px solid var(--color-brand-success-border);
  border-radius: 4px;
  margin-bottom: 4px;
}

.op-example .dot {
  width: 7px;
  height: 7px;
  margin-top: 7px;
  border-radius: 50%;
  background: var(--color-brand-success);
}

.op-example.unused { border-left-color: var(--color-brand-danger); }
.op-example.unused .dot { background: var(--color-brand-danger); }

.op-example .value {
  font-family: var(--font-mono);
  font-size: 12px;
  white-space: pre-wrap;
  overflow-wrap: anywhere;
  max-height: 240px;
  overflow: auto;
}

.op-example .source {
  color: var(--color-text-secondary);
  font-family: var(--font-mono);
  font-size: 12px;
  text-align: right;
  overflow-wrap: anywhere;
}

.op-example .source .leaf { color: var(--color-text-primary); }

/* ---------------------------------------------------------------- footer */

.report-footer {
  display: flex;
  justify-content: space-between;
  align-items: center;
  flex-wrap: wrap;
  gap: 12px;
  max-width: 1200px;
  margin: 0 auto;
  padding: 20px 24px 40px;
  border-top: 1px solid var(--color-border-subtle);
  color: var(--color-text-secondary);
  font-size: 12px;
}

.report-footer a { color: var(--color-text-secondary); text-decoration: none; }
.report-footer a:hover { color: var(--color-text-primary); }

.report-footer-brand {
  display: inline-flex;
  align-items: center;
  gap: 6px;
  font-weight: 600;
}

.lv-footer-mark { width: 16px; height: 16px; }
.report-footer-version { font-weight: 400; opacity: 0.8; }

/* ---------------------------------------------------------------- narrow screens */

@media (max-width: 720px) {
  .container { padding: 0 14px; }
  .charts { grid-template-columns: repeat(2, minmax(0, 1fr)); gap: 8px; }
  .mc-arc { display: none; }
  .mc-accent { display: block; }
  .mc-desc { min-height: 0; }
  .group-head { grid-template-columns: auto minmax(0, 1fr) 56px; }
  .group-count, .group-bar { display: none; }
  /* Beside the group there is no room left: the link sits in the head's right padding. */
  .anchor { right: 3px; }
  .accordion-header { grid-template-columns: 14px 56px minmax(0, 1fr) 64px 14px; gap: 8px; }
  .accordion-header .stat-stack { display: none; }
  .op-detail { padding-left: 16px; }
  .sv-head, .sv-row { grid-template-columns: 32px 48px 48px minmax(0, 1fr); }
  .op-cols, .op-resp-row { grid-template-columns: 56px minmax(0, 1fr) 44px 72px; }
  .op-example { grid-template-columns: 10px minmax(0, 1fr); }
  .op-example .source { grid-column: 2; text-align: left; }
  .toggle-all-btn { margin-left: 0; }
}
)CSS";

constexpr std::string_view kPageScript = R"JS(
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
)JS";

constexpr std::string_view kIconSprite =
    R"SVG(<svg xmlns="http://www.w3.org/2000/svg" style="display:none">)SVG"
    R"SVG(<symbol id="icon-arrow" viewBox="0 0 24 24"><path d="M6 15l6-6 6 6" fill="none" stroke="currentColor" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/></symbol>)SVG"
    R"SVG(<symbol id="icon-ref" viewBox="0 0 24 24"><g fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M10 14a4.5 4.5 0 0 0 6.4 0l3.2-3.2a4.5 4.5 0 0 0-6.4-6.4l-1.1 1.1"/><path d="M14 10a4.5 4.5 0 0 0-6.4 0l-3.2 3.2a4.5 4.5 0 0 0 6.4 6.4l1.1-1.1"/></g></symbol>)SVG"
    R"SVG(<symbol id="icon-close" viewBox="0 0 24 24"><path d="M6 6l12 12M18 6L6 18" fill="none" stroke="currentColor" stroke-width="2.6" stroke-linecap="round"/></symbol>)SVG"
    R"SVG(<symbol id="icon-check" viewBox="0 0 24 24"><circle cx="12" cy="12" r="10" fill="currentColor" opacity="0.18"/><path d="M7.5 12.5l3 3 6-6.5" fill="none" stroke="currentColor" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/></symbol>)SVG"
    R"SVG(<symbol id="icon-half" viewBox="0 0 24 24"><circle cx="12" cy="12" r="9" fill="none" stroke="currentColor" stroke-width="2.4"/><path d="M12 3a9 9 0 0 1 0 18z" fill="currentColor"/></symbol>)SVG"
    R"SVG(<symbol id="icon-x" viewBox="0 0 24 24"><circle cx="12" cy="12" r="10" fill="currentColor" opacity="0.18"/><path d="M8.5 8.5l7 7M15.5 8.5l-7 7" fill="none" stroke="currentColor" stroke-width="2.4" stroke-linecap="round"/></symbol>)SVG"
    R"SVG(<symbol id="icon-search" viewBox="0 0 24 24"><g fill="none" stroke="currentColor" stroke-width="2.4" stroke-linecap="round"><circle cx="10.5" cy="10.5" r="6.5"/><path d="M15.5 15.5L21 21"/></g></symbol>)SVG"
    R"SVG(<symbol id="lv-mark" viewBox="0 0 24 24"><rect x="2" y="4.5" width="20" height="3" rx="1.5" fill="#51cd78"/><rect x="2" y="10.5" width="14" height="3" rx="1.5" fill="#f5b74c"/><rect x="2" y="16.5" width="9" height="3" rx="1.5" fill="#f76f61"/></symbol>)SVG"
    R"SVG(</svg>)SVG";

// The product mark as a data URI: single quotes inside, "#" "<" ">" percent-encoded.
constexpr std::string_view kFaviconHref =
    "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'%3E"
    "%3Crect x='2' y='4.5' width='20' height='3' rx='1.5' fill='%2351cd78'/%3E"
    "%3Crect x='2' y='10.5' width='14' height='3' rx='1.5' fill='%23f5b74c'/%3E"
    "%3Crect x='2' y='16.5' width='9' height='3' rx='1.5' fill='%23f76f61'/%3E"
    "%3C/svg%3E";

}  // namespace

std::string_view html_style_sheet() noexcept { return kStyleSheet; }
std::string_view html_page_script() noexcept { return kPageScript; }
std::string_view html_icon_sprite() noexcept { return kIconSprite; }
std::string_view html_favicon_href() noexcept { return kFaviconHref; }

}  // namespace lumivore::openapi
