// The toolbar of the note editor page: each button runs one editing command
// of the engine (editor.js) on the frame's selection; its state follows the
// selection.  Buttons never take the focus, so the selection stays where the
// user left it.
(function () {
  'use strict';

  var ICONS = {
    undo: '<path d="M8 5 4 9l4 4"/><path d="M4 9h9a5 5 0 0 1 0 10h-3"/>',
    redo: '<path d="m16 5 4 4-4 4"/><path d="M20 9h-9a5 5 0 0 0 0 10h3"/>',
    ul: '<circle cx="5" cy="7" r="1"/><circle cx="5" cy="12" r="1"/><circle cx="5" cy="17" r="1"/>' +
        '<path d="M9 7h11M9 12h11M9 17h11"/>',
    ol: '<path d="M4 5h1.5v4M4 9h3M4 13.5c0-1 2.8-1 2.8.3 0 .9-2.8 1.7-2.8 3.2h3"/>' +
        '<path d="M10 7h10M10 12h10M10 17h10"/>',
    todo: '<rect x="3.5" y="4.5" width="7" height="7" rx="1.5"/><path d="m5 8 1.6 1.6L9.5 6.5"/>' +
          '<rect x="3.5" y="14" width="7" height="6" rx="1.5"/><path d="M14 8h7M14 17h7"/>',
    left: '<path d="M4 6h16M4 10h10M4 14h16M4 18h10"/>',
    center: '<path d="M4 6h16M7 10h10M4 14h16M7 18h10"/>',
    right: '<path d="M4 6h16M10 10h10M4 14h16M10 18h10"/>',
    indent: '<path d="M4 6h16M11 10h9M11 14h9M4 18h16"/><path d="m4 9.5 3 2.5-3 2.5"/>',
    outdent: '<path d="M4 6h16M11 10h9M11 14h9M4 18h16"/><path d="m7 9.5-3 2.5 3 2.5"/>',
    link: '<path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1"/>' +
          '<path d="M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1"/>',
    picture: '<rect x="3.5" y="5" width="17" height="14" rx="2"/><circle cx="9" cy="10" r="1.6"/>' +
             '<path d="m4 17 5-4.5 3.5 3 3-2.5 4.5 4"/>',
    table: '<rect x="3.5" y="4.5" width="17" height="15" rx="1.5"/><path d="M3.5 9.5h17M3.5 14.5h17M9.5 9.5v10M15 9.5v10"/>',
    hr: '<path d="M3 12h18"/><path d="M7 7h10M7 17h10" stroke-opacity=".35"/>',
    clear: '<path d="M6 5h12M12 5l-3 14"/><path d="m15 14 5 5M20 14l-5 5"/>'
  };

  var COLORS = ['#24292f', '#6e7781', '#cf222e', '#e16f24', '#bf8700', '#1a7f37', '#0969da', '#8250df',
                '#ffffff', '#ffd8d3', '#ffe2bd', '#fff3a3', '#d3f5d9', '#d4e9ff', '#e8dcff', '#eaeef2'];

  // One entry per control, in order; "|" is a separator.
  var LAYOUT = [
    {id: 'undo', title: '撤销 (Ctrl+Z)', icon: 'undo', cmd: 'undo'},
    {id: 'redo', title: '重做 (Ctrl+Y)', icon: 'redo', cmd: 'redo'}, '|',
    {id: 'block', select: [['p', '正文'], ['h1', '标题 1'], ['h2', '标题 2'], ['h3', '标题 3'],
                           ['blockquote', '引用'], ['pre', '代码']], title: '段落格式'},
    {id: 'size', select: [['', '字号'], ['2', '小'], ['3', '中'], ['4', '大'], ['5', '较大'],
                          ['6', '特大']], title: '字号'}, '|',
    {id: 'bold', title: '加粗 (Ctrl+B)', glyph: '<b>B</b>', cmd: 'bold', state: true},
    {id: 'italic', title: '斜体 (Ctrl+I)', glyph: '<i style="font-family:serif">I</i>', cmd: 'italic',
     state: true},
    {id: 'underline', title: '下划线 (Ctrl+U)', glyph: '<u>U</u>', cmd: 'underline', state: true},
    {id: 'strike', title: '删除线', glyph: '<s>S</s>', cmd: 'strikeThrough', state: true},
    {id: 'color', title: '文字颜色', glyph: 'A', swatch: '#cf222e', palette: 'foreColor'},
    {id: 'hilite', title: '背景颜色', glyph: '<span style="padding:0 2px">ab</span>',
     swatch: '#fff3a3', palette: 'hiliteColor'}, '|',
    {id: 'ul', title: '项目符号', icon: 'ul', cmd: 'insertUnorderedList', state: true},
    {id: 'ol', title: '编号', icon: 'ol', cmd: 'insertOrderedList', state: true},
    {id: 'todo', title: '待办事项', icon: 'todo', action: insertTodo},
    {id: 'outdent', title: '减少缩进', icon: 'outdent', cmd: 'outdent'},
    {id: 'indent', title: '增加缩进', icon: 'indent', cmd: 'indent'}, '|',
    {id: 'left', title: '左对齐', icon: 'left', cmd: 'justifyLeft', state: true},
    {id: 'center', title: '居中', icon: 'center', cmd: 'justifyCenter', state: true},
    {id: 'right', title: '右对齐', icon: 'right', cmd: 'justifyRight', state: true}, '|',
    {id: 'link', title: '插入链接', icon: 'link', action: askLink},
    {id: 'picture', title: '插入图片', icon: 'picture', action: insertPicture},
    {id: 'table', title: '插入表格', icon: 'table', action: insertTable},
    {id: 'hr', title: '分隔线', icon: 'hr', cmd: 'insertHorizontalRule'}, '|',
    {id: 'clear', title: '清除格式', icon: 'clear', cmd: 'removeFormat'}
  ];

  var controls = {};
  var popup = null;

  function ed() {
    return window.qvEditor;
  }

  function svg(name) {
    return '<svg viewBox="0 0 24 24" aria-hidden="true">' + ICONS[name] + '</svg>';
  }

  function insertTodo() {
    ed().insertHtml('<div><input type="checkbox">&nbsp;</div>');
  }

  // The caret goes into the new table's first cell, where the user types
  // next; the insertion alone leaves it in the paragraph after the table.
  function insertTable() {
    var doc = ed().frameDoc();
    if (!doc)
      return;
    var before = Array.prototype.slice.call(doc.querySelectorAll('table'));
    var row = '<tr><td><br></td><td><br></td><td><br></td></tr>';
    ed().insertHtml('<table><tbody>' + row + row + row + '</tbody></table><p><br></p>');
    var made = Array.prototype.filter.call(doc.querySelectorAll('table'), function (t) {
      return before.indexOf(t) < 0;
    })[0];
    var cell = made && made.querySelector('td');
    if (!cell)
      return;
    var range = doc.createRange();
    range.selectNodeContents(cell);
    range.collapse(true);
    var selection = doc.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  }

  // A picture the user picks becomes an attachment; the note shows it
  // through the address the client gives back.
  function insertPicture() {
    var path = ed().host('getLocalFileDialog');
    if (!path)
      return;
    var url = ed().host('addLocalFile', path);
    if (!url)
      return;
    var name = String(path).split(/[\\/]/).pop();
    var e = ed().escapeHtml;
    ed().insertHtml('<img src="' + e(url) + '" alt="' + e(name) + '" title="' + e(name) + '">');
  }

  function closePopup() {
    if (popup && popup.parentNode)
      popup.parentNode.removeChild(popup);
    popup = null;
  }

  function openPopup(anchor, content) {
    closePopup();
    popup = document.createElement('div');
    popup.className = 'qv-popup';
    popup.appendChild(content);
    var r = anchor.getBoundingClientRect();
    popup.style.left = Math.max(4, Math.min(r.left, window.innerWidth - 290)) + 'px';
    popup.style.top = (r.bottom + 4) + 'px';
    document.body.appendChild(popup);
    return popup;
  }

  function showPalette(anchor, command) {
    var grid = document.createElement('div');
    grid.className = 'qv-palette';
    COLORS.forEach(function (c) {
      var b = document.createElement('button');
      b.type = 'button';
      b.title = c;
      b.style.background = c;
      keepFocus(b);
      b.addEventListener('click', function () {
        closePopup();
        ed().frameDoc().execCommand('styleWithCSS', false, true);
        ed().exec(command, c);
      });
      grid.appendChild(b);
    });
    openPopup(anchor, grid);
  }

  // Web and mail addresses only: a link never carries script.  A bare host
  // ("www.example.com/page") is a web address.  Empty for any other text.
  function linkAddress(text) {
    if (/^(https?:\/\/|mailto:)/i.test(text))
      return text;
    if (/^[^\s:\/?#@]+\.[^\s:\/?#@]+(?::\d+)?(?:[\/?#]\S*)?$/.test(text))
      return 'http://' + text;
    return '';
  }

  function askLink(anchor) {
    var box = document.createElement('div');
    var input = document.createElement('input');
    input.type = 'text';
    input.placeholder = 'https://';
    var ok = document.createElement('button');
    ok.type = 'button';
    ok.className = 'qv-ok';
    ok.textContent = '确定';
    function apply() {
      var text = input.value.trim();
      var url = linkAddress(text);
      if (text && !url) {
        input.classList.add('qv-bad');
        input.focus();
        return;
      }
      closePopup();
      if (url)
        ed().exec('createLink', url);
      else
        ed().focus();
    }
    ok.addEventListener('click', apply);
    input.addEventListener('keydown', function (e) {
      input.classList.remove('qv-bad');
      if (e.key === 'Enter')
        apply();
      else if (e.key === 'Escape')
        closePopup();
    });
    box.appendChild(input);
    box.appendChild(ok);
    openPopup(anchor, box);
    input.focus();
  }

  function keepFocus(element) {
    element.addEventListener('mousedown', function (e) { e.preventDefault(); });
  }

  function makeButton(def) {
    var b = document.createElement('button');
    b.type = 'button';
    b.title = def.title;
    b.setAttribute('data-qv-control', def.id);
    var face = def.icon ? svg(def.icon) : '<span class="qv-glyph">' + def.glyph + '</span>';
    if (def.swatch)
      face = '<span class="qv-stack">' + face + '<span class="qv-swatch" style="background:' +
             def.swatch + '"></span></span>';
    b.innerHTML = face;
    keepFocus(b);
    b.addEventListener('click', function () {
      if (def.palette)
        showPalette(b, def.palette);
      else if (def.action)
        def.action(b);
      else {
        closePopup();
        ed().exec(def.cmd);
      }
      refresh();
    });
    return b;
  }

  function makeSelect(def) {
    var s = document.createElement('select');
    s.title = def.title;
    s.setAttribute('data-qv-control', def.id);
    def.select.forEach(function (o) {
      var option = document.createElement('option');
      option.value = o[0];
      option.textContent = o[1];
      s.appendChild(option);
    });
    s.addEventListener('change', function () {
      if (def.id === 'block')
        ed().exec('formatBlock', '<' + s.value + '>');
      else if (s.value) {
        ed().frameDoc().execCommand('styleWithCSS', false, false);
        ed().exec('fontSize', s.value);
        s.value = '';
      }
      refresh();
    });
    return s;
  }

  function build() {
    var bar = document.getElementById('qv-toolbar');
    if (!bar)
      return;
    LAYOUT.forEach(function (def) {
      if (def === '|') {
        var sep = document.createElement('span');
        sep.className = 'qv-sep';
        bar.appendChild(sep);
        return;
      }
      var control = def.select ? makeSelect(def) : makeButton(def);
      controls[def.id] = {def: def, element: control};
      bar.appendChild(control);
    });
    document.addEventListener('mousedown', function (e) {
      if (popup && !popup.contains(e.target))
        closePopup();
    });
  }

  // The engine's indent is a blockquote with an inline margin, which the
  // engine names a quote too: the caret's nearest one tells which it is.
  function isIndent(doc) {
    var node = doc.getSelection().anchorNode;
    var element = node && (node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement);
    var quote = element && element.closest('blockquote');
    return !!quote && quote.hasAttribute('style');
  }

  function refresh() {
    var doc = ed() && ed().frameDoc();
    if (!doc || !doc.body)
      return;
    Object.keys(controls).forEach(function (id) {
      var c = controls[id];
      try {
        if (c.def.state)
          c.element.classList.toggle('qv-on', doc.queryCommandState(c.def.cmd));
        if (id === 'undo' || id === 'redo')
          c.element.disabled = !doc.queryCommandEnabled(c.def.cmd);
        if (id === 'block') {
          var v = String(doc.queryCommandValue('formatBlock') || 'p').toLowerCase();
          if (v === 'blockquote' && isIndent(doc))
            v = 'p';
          c.element.value = c.def.select.some(function (o) { return o[0] === v; }) ? v : 'p';
        }
      } catch (e) {
        // A command the engine does not know keeps its control as it is.
      }
    });
  }

  window.qvToolbar = {refresh: refresh};
  document.addEventListener('DOMContentLoaded', build);
})();
