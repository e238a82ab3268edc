// The template side of the editor page.  The client calls
// init_note_template_withjscss(jsFiles, cssFiles, mode, name, editorId) when
// a new note is made from a template: the template's style sheets go into
// the editing frame (they style what is being edited and are not saved with
// the note), its scripts into this page, one after the other in the order
// given.  Files are named by their full paths in the template's folder; an
// address of any other kind is not loaded.
(function () {
  'use strict';

  function fileUrl(path) {
    var p = String(path || '').replace(/\\/g, '/');
    if (p.charAt(0) !== '/' || p.split('/').indexOf('..') >= 0)
      return '';
    return 'file://' + p.split('/').map(encodeURIComponent).join('/');
  }

  function addStyles(files) {
    var doc = window.qvEditor && window.qvEditor.frameDoc();
    if (!doc)
      return;
    files.forEach(function (path) {
      var url = fileUrl(path);
      if (!url)
        return;
      var link = doc.createElement('link');
      link.rel = 'stylesheet';
      link.href = url;
      link.setAttribute('data-qv-template-style', '');
      doc.head.appendChild(link);
    });
  }

  function addScripts(files, index) {
    if (index >= files.length)
      return;
    var url = fileUrl(files[index]);
    if (!url) {
      addScripts(files, index + 1);
      return;
    }
    var script = document.createElement('script');
    script.src = url;
    script.setAttribute('data-qv-template-script', '');
    script.onload = script.onerror = function () { addScripts(files, index + 1); };
    document.head.appendChild(script);
  }

  window.init_note_template_withjscss = function (jsFiles, cssFiles, mode, name, editorId) {
    if (mode !== 'new')
      return;
    window.quivetNoteTemplate = {name: String(name), mode: mode, editorId: String(editorId)};
    addStyles(Array.isArray(cssFiles) ? cssFiles : []);
    addScripts(Array.isArray(jsFiles) ? jsFiles : [], 0);
  };
})();
