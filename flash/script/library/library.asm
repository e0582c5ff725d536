# The built-in class library: one frame of actions run on the library timeline, whose object is
# the global object. Assembled by scripts/gen_flash_library.py.

# ---- Utility functions ----
function ASSetNative(o, maj, n, min) {
  if (typeof min == "undefined") {
    min = 0
  }
  var i = 0
  while (i < n.length) {
    o[n[i]] = ASnative(maj, min + i)
    i = i + 1
  }
}
function AsClamp(v, mn, mx) {
  if (isNaN(v)) {
    v = 0
  }
  return Math.max(mn, Math.min(Number(v), mx))
}
function AsClamp2(v, mn, mx) {
  v = Number(v)
  if (v < 0) {
    return AsClamp(mx + v, mn, mx)
  }
  return AsClamp(v, mn, mx)
}
function AsInstanceOf(o, p) {
  if (typeof o != "object") {
    return false
  }
  o = o.__proto__
  while (o != null) {
    if (o == p) {
      return true
    }
    o = o.__proto__
  }
  return false
}

# ---- Global natives ----
ASSetPropFlags = ASnative(1, 0)
ASNew = ASnative(2, 0)
escape = ASnative(100, 0)
unescape = ASnative(100, 1)
parseInt = ASnative(100, 2)
parseFloat = ASnative(100, 3)
trace = ASnative(100, 4)
updateAfterEvent = ASnative(9, 0)
isNaN = ASnative(200, 18)
isFinite = ASnative(200, 19)

# ---- Object ----
function Object(v) {
  if (!ASNew()) {
    var cast = ASnative(3, 3)
    return cast(v)
  }
}
Object.prototype.valueOf = function() {
  return this
}
Object.prototype.toString = function() {
  return "[object Object]"
}
ASSetPropFlags(Object.prototype, null, 3)

# ---- Number ----
function Number(v) {
  var cast = ASnative(3, 1)
  v = cast(v)
  if (!ASNew()) {
    return v
  }
  this.value = v
  ASSetPropFlags(this, null, 7)
}
Number.prototype.valueOf = function() {
  return this.value
}
Number.prototype.toString = ASnative(3, 4)
ASSetPropFlags(Number.prototype, null, 3)
Number.NaN = NaN
Number.POSITIVE_INFINITY = Infinity
Number.NEGATIVE_INFINITY = 0 - Infinity
@value Number
@push 'MIN_VALUE', 5e-324
@setmember
Number.MAX_VALUE = 1.7976931348623157e308
ASSetPropFlags(Number, null, 7)

# ---- Boolean ----
function Boolean(v) {
  var cast = ASnative(3, 2)
  v = cast(v)
  if (!ASNew()) {
    return v
  }
  this.value = v
  ASSetPropFlags(this, null, 7)
}
Boolean.prototype.valueOf = function() {
  return this.value
}
Boolean.prototype.toString = function() {
  return "" + this.value
}
ASSetPropFlags(Boolean.prototype, null, 3)

# ---- String ----
function String(v) {
  if (typeof v == "undefined") {
    v = ""
  } else {
# ASnative(3, 0)(v), the engine's string conversion, as the one action that makes it
    @push 'v'
    @value v
    @tostring
    @setvariable
  }
  if (!ASNew()) {
    return v
  }
  var n = @mblength(v)
  this.length = n
  this.value = v
  ASSetPropFlags(this, null, 7)
}
String.prototype.valueOf = function() {
  return this.value
}
String.prototype.toString = String.prototype.valueOf
String.prototype.toUpperCase = ASnative(102, 0)
String.prototype.toLowerCase = ASnative(102, 1)
String.prototype.charAt = function(i) {
  var s = String(this)
  i = Number(i)
  if (i < 0) {
    return ""
  }
  return @mbsubstr(s, i + 1, 1)
}
String.prototype.charCodeAt = function(i) {
  var s = String(this)
  i = Number(i)
  if (i < 0) {
    return NaN
  }
  var c = @mbsubstr(s, i + 1, 1)
  return @mbord(c)
}
String.prototype.concat = function() {
  var s = String(this)
  var i = 0
  while (i < arguments.length) {
    s = s + String(arguments[i])
    i = i + 1
  }
  return s
}
String.prototype.indexOf = function(v, i) {
  var s = String(this)
  var n = @mblength(s)
  var vl = @mblength(v)
  if (typeof i == "undefined") {
    i = 0
  } else {
    i = Number(i)
  }
  while (i <= n - vl) {
    var t = @mbsubstr(s, i + 1, vl)
    if (t == v) {
      return i
    }
    i = i + 1
  }
  return -1
}
String.prototype.lastIndexOf = function(v, i) {
  var s = String(this)
  var n = @mblength(s)
  var vl = @mblength(v)
  if (typeof i == "undefined") {
    i = n - vl
  } else {
    i = Number(i)
  }
  while (i >= 0) {
    var t = @mbsubstr(s, i + 1, vl)
    if (t == v) {
      return i
    }
    i = i - 1
  }
  return -1
}
String.prototype.slice = function(iA, iB) {
  var s = String(this)
  var n = @mblength(s)
  if (typeof iB == "undefined") {
    iB = n
  }
  iA = AsClamp2(iA, 0, n)
  iB = AsClamp2(iB, 0, n)
  if (iA < iB) {
    return @mbsubstr(s, iA + 1, iB - iA)
  }
  return ""
}
String.prototype.substring = function(iA, iB) {
  var s = String(this)
  var n = @mblength(s)
  if (typeof iB == "undefined") {
    iB = n
  }
  iA = AsClamp(iA, 0, n)
  iB = AsClamp(iB, 0, n)
  if (iA > iB) {
    var t = iA
    iA = iB
    iB = t
  }
  return @mbsubstr(s, iA + 1, iB - iA)
}
String.prototype.substr = function(i, c) {
  var s = String(this)
  var n = @mblength(s)
  i = AsClamp2(i, 0, n)
  if (typeof c == "undefined") {
    return @mbsubstr(s, i + 1, n - i)
  }
  c = Number(c)
  if (c <= 0) {
    return ""
  }
  return @mbsubstr(s, i + 1, c)
}
String.prototype.split = function(sep, limit) {
  var s = String(this)
  var n = @mblength(s)
  if (typeof sep == "undefined") {
    sep = ","
  }
  var r = new Array()
  var l = 0
  var i = 0
  while (i <= n) {
    if (typeof limit != "undefined" && r.length >= Number(limit)) {
      i = n
    } else {
      var ch = @mbsubstr(s, i + 1, 1)
      if (i == n || ch == sep) {
        var piece = @mbsubstr(s, l + 1, i - l)
        r.push(piece)
        l = i + 1
      }
    }
    i = i + 1
  }
  return r
}
String.fromCharCode = function() {
  var r = ""
  var i = 0
  while (i < arguments.length) {
    var c = @mbchr(arguments[i])
    r = r + c
    i = i + 1
  }
  return r
}
ASSetPropFlags(String.prototype, null, 3)
ASSetPropFlags(String, null, 3)

# ---- Array ----
function Array() {
  ASSetPropFlags(this, null, 0)
  var n = arguments.length
  if (n == 1 && typeof arguments[0] == "number") {
    this.length = arguments[0]
  } else {
    var i = 0
    while (i < n) {
      this[i] = arguments[i]
      i = i + 1
    }
  }
}
Array.prototype.push = function() {
  var i = 0
  while (i < arguments.length) {
    this[this.length] = arguments[i]
    i = i + 1
  }
  return this.length
}
Array.prototype.pop = function() {
  var i = this.length - 1
  var r = this[i]
  this.length = i
  return r
}
Array.prototype.concat = function() {
  var r = this.slice(0)
  var i = 0
  while (i < arguments.length) {
    var a = arguments[i]
    if (AsInstanceOf(a, Array.prototype)) {
      var j = 0
      while (j < a.length) {
        r.push(a[j])
        j = j + 1
      }
    } else {
      r.push(a)
    }
    i = i + 1
  }
  return r
}
Array.prototype.shift = function() {
  var r = this[0]
  this.splice(0, 1)
  return r
}
Array.prototype.unshift = function() {
  var n = arguments.length
  var i = this.length - 1
  while (i >= 0) {
    this[i + n] = this[i]
    i = i - 1
  }
  i = 0
  while (i < n) {
    this[i] = arguments[i]
    i = i + 1
  }
  return this.length
}
Array.prototype.slice = function(iA, iB) {
  var n = this.length
  if (typeof iB == "undefined") {
    iB = n
  }
  iA = AsClamp2(iA, 0, n)
  iB = AsClamp2(iB, 0, n)
  var r = new Array()
  while (iA < iB) {
    r.push(this[iA])
    iA = iA + 1
  }
  return r
}
Array.prototype.join = function(sep) {
  if (typeof sep == "undefined") {
    sep = ","
  }
  var r = ""
  var i = 0
  while (i < this.length) {
    if (i > 0) {
      r = r + sep
    }
    r = r + this[i]
    i = i + 1
  }
  return r
}
Array.prototype.toString = function() {
  return this.join()
}
Array.prototype.splice = function(iSpl, nDel) {
  var argc = arguments.length
  if (argc == 0) {
# no argument: undefined (the function ends without a value)
    @value null
    @pop
  } else {
  var len = this.length
  iSpl = AsClamp2(iSpl, 0, len)
  if (argc == 1) {
    nDel = len - iSpl
  } else {
    nDel = AsClamp(nDel, 0, len - iSpl)
  }
  var nInsert = argc - 2
  if (nInsert < 0) {
    nInsert = 0
  }
  var nMove = nDel - nInsert
  var r = this.slice(iSpl, iSpl + nDel)
  var i = 0
  if (nMove > 0) {
    i = iSpl + nDel
    while (i < len) {
      this[i - nMove] = this[i]
      i = i + 1
    }
    this.length = len - nMove
  } else if (nMove < 0) {
    i = len - 1
    while (i >= iSpl + nDel) {
      this[i - nMove] = this[i]
      i = i - 1
    }
  }
  i = 0
  while (i < nInsert) {
    this[iSpl + i] = arguments[i + 2]
    i = i + 1
  }
  return r
  }
}
Array.prototype.reverse = function() {
  var i = 0
  var j = this.length - 1
  while (i < j) {
    var t = this[i]
    this[i] = this[j]
    this[j] = t
    i = i + 1
    j = j - 1
  }
  return this
}
Array.prototype.sort = function(cf) {
  if (typeof cf == "undefined") {
    cf = function(a, b) {
# both values as strings (the engine's conversion), compared in string order
      @push 'x'
      @value a
      @tostring
      @definelocal
      @push 'y'
      @value b
      @tostring
      @definelocal
      if (x < y) {
        return -1
      }
      if (y < x) {
        return 1
      }
      return 0
    }
  }
  this.qsort(0, this.length - 1, cf)
  return this
}
Array.prototype.qsort = function(lo, up, cf) {
  while (lo < up) {
    var t = this[lo]
    var i = lo
    var j = up
    while (i < j) {
# j stays above i: a comparator that never answers <= 0 cannot walk it out of the array
      while (i < j && cf(this[j], t) > 0) {
        j = j - 1
      }
      this[i] = this[j]
      while (i < j && cf(this[i], t) <= 0) {
        i = i + 1
      }
      this[j] = this[i]
    }
    this[i] = t
    if (i - lo < up - i) {
      this.qsort(lo, i - 1, cf)
      lo = i + 1
    } else {
      this.qsort(i + 1, up, cf)
      up = i - 1
    }
  }
}
ASSetPropFlags(Array.prototype, null, 3)

# ---- Math ----
Math = new Object()
ASSetNative(Math, 200, new Array("abs", "min", "max", "sin", "cos", "atan2", "tan", "exp", "log", "sqrt", "round", "random", "floor", "ceil", "atan", "asin", "acos", "pow"))
Math.E = 2.718281828459045
Math.LN10 = 2.302585092994046
Math.LN2 = 0.6931471805599453
Math.LOG10E = 0.4342944819032518
Math.LOG2E = 1.4426950408889634
Math.PI = 3.141592653589793
Math.SQRT1_2 = 0.7071067811865476
Math.SQRT2 = 1.4142135623730951
ASSetPropFlags(Math, null, 7)

# ---- Date ----
function Date(yr, mo, da, hr, mn, sc, ms) {
  if (!ASNew()) {
    var d = new Date()
    return d.toString()
  }
  var f = ASnative(103, 256)
  this.value = f(yr, mo, da, hr, mn, sc, ms)
  ASSetPropFlags(this, null, 3)
}
ASSetNative(Date.prototype, 103, new Array("getFullYear", "getYear", "getMonth", "getDate", "getDay", "getHours", "getMinutes", "getSeconds", "getMilliseconds", "setFullYear", "setMonth", "setDate", "setHours", "setMinutes", "setSeconds", "setMilliseconds", "getTime", "setTime", "getTimezoneOffset", "toString", "setYear"))
ASSetNative(Date.prototype, 103, new Array("getUTCFullYear", "getUTCYear", "getUTCMonth", "getUTCDate", "getUTCDay", "getUTCHours", "getUTCMinutes", "getUTCSeconds", "getUTCMilliseconds", "setUTCFullYear", "setUTCMonth", "setUTCDate", "setUTCHours", "setUTCMinutes", "setUTCSeconds", "setUTCMilliseconds"), 128)
Date.prototype.valueOf = Date.prototype.getTime
Date.UTC = ASnative(103, 257)
ASSetPropFlags(Date.prototype, null, 3)
ASSetPropFlags(Date, null, 7)

# ---- Sound ----
function Sound(target) {
  this.target = target
  ASSetPropFlags(this, null, 7)
}
ASSetNative(Sound.prototype, 500, new Array("getPan", "getTransform", "getVolume", "setPan", "setTransform", "setVolume", "stop", "attachSound", "start"))
ASSetPropFlags(Sound.prototype, null, 7)

# ---- Color ----
function Color(target) {
  this.target = target
  ASSetPropFlags(this, null, 7)
}
ASSetNative(Color.prototype, 700, new Array("setRGB", "setTransform", "getRGB", "getTransform"))
ASSetPropFlags(Color.prototype, null, 7)

# ---- Selection, Mouse, Key ----
Selection = new Object()
ASSetNative(Selection, 600, new Array("getBeginIndex", "getEndIndex", "getCaretIndex", "getFocus", "setFocus", "setSelection"))
ASSetPropFlags(Selection, null, 7)
Mouse = new Object()
ASSetNative(Mouse, 5, new Array("show", "hide"))
ASSetPropFlags(Mouse, null, 7)
Key = new Object()
Key.BACKSPACE = 8
Key.TAB = 9
Key.ENTER = 13
Key.SHIFT = 16
Key.CONTROL = 17
Key.ALT = 18
Key.CAPSLOCK = 20
Key.ESCAPE = 27
Key.SPACE = 32
Key.PGUP = 33
Key.PGDN = 34
Key.END = 35
Key.HOME = 36
Key.LEFT = 37
Key.UP = 38
Key.RIGHT = 39
Key.DOWN = 40
Key.INSERT = 45
Key.DELETEKEY = 46
ASSetNative(Key, 800, new Array("getAscii", "getCode", "isDown", "isToggled"))
ASSetPropFlags(Key, null, 7)

# ---- MovieClip ----
# Each method but duplicateMovieClip runs its action with this clip as the target, then the
# target is set back.
function MovieClip() {
}
ASSetNative(MovieClip.prototype, 900, new Array("attachMovie", "swapDepths", "localToGlobal", "globalToLocal", "hitTest", "getBounds", "getBytesTotal", "getBytesLoaded"))
MovieClip.prototype.play = function() {
  @value this._target
  @settarget2
  @play
  @settarget ''
}
MovieClip.prototype.stop = function() {
  @value this._target
  @settarget2
  @stop
  @settarget ''
}
MovieClip.prototype.nextFrame = function() {
  @value this._target
  @settarget2
  @nextframe
  @settarget ''
}
MovieClip.prototype.prevFrame = function() {
  @value this._target
  @settarget2
  @previousframe
  @settarget ''
}
MovieClip.prototype.gotoAndPlay = function(frame) {
  @value frame
  @value this._target
  @settarget2
  @gotoframe2 1
  @settarget ''
}
MovieClip.prototype.gotoAndStop = function(frame) {
  @value frame
  @value this._target
  @settarget2
  @gotoframe2 0
  @settarget ''
}
MovieClip.prototype.duplicateMovieClip = function(n, d) {
  @value this._target
  @value n
  @value 16384 + d
  @clonesprite
}
MovieClip.prototype.removeMovieClip = function() {
  @value this._target
  @value this._target
  @settarget2
  @removesprite
  @settarget ''
}
MovieClip.prototype.startDrag = function(lock, l, t, r, b) {
  var lc = 0
  if (lock) {
    lc = 1
  }
  var clip = this._target
  @value clip
  @settarget2
  if (typeof l != "undefined") {
    @value l
    @value t
    @value r
    @value b
    @push 1
  } else {
    @push 0
  }
  @value lc
  @value clip
  @startdrag
  @settarget ''
}
MovieClip.prototype.stopDrag = function() {
  @value this._target
  @settarget2
  @enddrag
  @settarget ''
}
MovieClip.prototype.meth = function(method) {
  var m = String(method).toLowerCase()
  if (m == "get") {
    return 1
  }
  if (m == "post") {
    return 2
  }
  return 0
}
MovieClip.prototype.getURL = function(url, window, method) {
  if (typeof window == "undefined") {
    window = ""
  }
  var m = this.meth(method)
  @value this._target
  @settarget2
  @value url
  @value window
  if (m == 1) {
    @geturl2 1
  } else if (m == 2) {
    @geturl2 2
  } else {
    @geturl2 0
  }
  @settarget ''
}
MovieClip.prototype.unloadMovie = function() {
  @value this._target
  @settarget2
  @push ''
  @value this._target
  @geturl2 64
  @settarget ''
}
MovieClip.prototype.loadVariables = function(url, method) {
  var m = this.meth(method)
  @value this._target
  @settarget2
  @value url
  @value this._target
  if (m == 1) {
    @geturl2 193
  } else if (m == 2) {
    @geturl2 194
  } else {
    @geturl2 192
  }
  @settarget ''
}
MovieClip.prototype.loadMovie = function(url, method) {
  var m = this.meth(method)
  @value this._target
  @settarget2
  @value url
  @value this._target
  if (m == 1) {
    @geturl2 65
  } else if (m == 2) {
    @geturl2 66
  } else {
    @geturl2 64
  }
  @settarget ''
}
ASSetPropFlags(MovieClip.prototype, null, 3)

# ---- XMLNode ----
function XMLNode(t, v) {
  this.init(t, v)
}
XMLNode.prototype.init = function(t, v) {
  this.nodeType = t
  this.nextSibling = null
  this.previousSibling = null
  this.parentNode = null
  this.firstChild = null
  this.lastChild = null
  this.childNodes = new Array()
  this.attributes = new Object()
  if (t == 1) {
    this.nodeName = v
    this.nodeValue = null
  } else {
    this.nodeName = null
    this.nodeValue = v
  }
}
XMLNode.prototype.cloneNode = function(deep) {
  var c = null
  if (this.nodeType == 1) {
    c = new XMLNode(1, this.nodeName)
  } else {
    c = new XMLNode(this.nodeType, this.nodeValue)
  }
  var from = this.attributes
  var to = c.attributes
# for (x in from) to[x] = from[x]
  @push 'from'
  @enumerate
  @cloneNext:
  @storeregister 0
  @value null
  @equals2
  @if cloneDone
  @push 'to'
  @getvariable
  @push r:0
  @push 'from'
  @getvariable
  @push r:0
  @getmember
  @setmember
  @jump cloneNext
  @cloneDone:
  if (deep) {
    var i = 0
    while (i < this.childNodes.length) {
      c.appendChild(this.childNodes[i].cloneNode(true))
      i = i + 1
    }
  }
  return c
}
XMLNode.prototype.removeNode = function() {
  var p = this.parentNode
  if (p != null) {
    if (this.previousSibling == null) {
      p.firstChild = this.nextSibling
    } else {
      this.previousSibling.nextSibling = this.nextSibling
    }
    if (this.nextSibling == null) {
      p.lastChild = this.previousSibling
    } else {
      this.nextSibling.previousSibling = this.previousSibling
    }
    var c = p.childNodes
    var i = 0
    while (i < c.length) {
      if (c[i] == this) {
        c.splice(i, 1)
        i = c.length
      }
      i = i + 1
    }
    this.parentNode = null
    this.previousSibling = null
    this.nextSibling = null
  }
}
XMLNode.prototype.insertBefore = function(n, b) {
  if (typeof b == "undefined") {
    return this.appendChild(n)
  }
  if (b.parentNode != this || n.parentNode == this) {
    return false
  }
  n.removeNode()
  var prev = b.previousSibling
  if (prev == null) {
    this.firstChild = n
  } else {
    prev.nextSibling = n
  }
  n.previousSibling = prev
  n.nextSibling = b
  b.previousSibling = n
  n.parentNode = this
  var c = this.childNodes
  var i = 0
  while (i < c.length) {
    if (c[i] == b) {
      c.splice(i, 0, n)
      return true
    }
    i = i + 1
  }
  return false
}
XMLNode.prototype.appendChild = function(n) {
  if (n.parentNode != this) {
    n.removeNode()
    if (this.lastChild == null) {
      this.firstChild = n
      n.previousSibling = null
    } else {
      this.lastChild.nextSibling = n
      n.previousSibling = this.lastChild
    }
    n.nextSibling = null
    n.parentNode = this
    this.lastChild = n
    this.childNodes.push(n)
  }
}
XMLNode.prototype.hasChildNodes = function() {
  return this.childNodes.length != 0
}
XMLNode.prototype.toString = function() {
  var esc = ASnative(100, 5)
  var r = ""
  if (typeof this.xmlDecl != "undefined") {
    r = this.xmlDecl
  }
  if (typeof this.docTypeDecl != "undefined") {
    r = r + this.docTypeDecl
  }
  if (this.nodeType == 1) {
    var named = this.nodeName != null
    var kids = this.hasChildNodes()
    if (named) {
      r = r + "<" + this.nodeName
      var a = this.attributes
# for (x in a) r = r + " " + x + "=\"" + esc(a[x]) + "\""
      @push 'a'
      @enumerate
      @attrNext:
      @storeregister 0
      @value null
      @equals2
      @if attrDone
      @push 'r'
      @value r + " "
      @push r:0
      @add2
      @value "=\""
      @add2
      @push r:0
      @value a
      @stackswap
      @getmember
      @push 1, 'esc'
      @callfunction
      @add2
      @value "\""
      @add2
      @definelocal
      @jump attrNext
      @attrDone:
      if (kids) {
        r = r + ">"
      } else {
        r = r + " />"
      }
    }
    var i = 0
    while (i < this.childNodes.length) {
      r = r + this.childNodes[i].toString()
      i = i + 1
    }
    if (named && kids) {
      r = r + "</" + this.nodeName + ">"
    }
  } else {
    r = r + esc(this.nodeValue)
  }
  return r
}
ASSetPropFlags(XMLNode.prototype, null, 3)

# ---- XML ----
function XML(src) {
  this.init(1, null)
# xmlDecl and docTypeDecl undefined
  @value this
  @push 'xmlDecl'
  @delete
  @pop
  @value this
  @push 'docTypeDecl'
  @delete
  @pop
  this.status = 0
  if (typeof src != "undefined") {
    this.parseXML(src)
  }
}
XML.prototype = new XMLNode(1, "")
XML.prototype.createElement = function(n) {
  return new XMLNode(1, n)
}
XML.prototype.createTextNode = function(t) {
  return new XMLNode(3, t)
}
XML.prototype.load = ASnative(301, 0)
XML.prototype.send = ASnative(301, 1)
XML.prototype.sendAndLoad = ASnative(301, 2)
XML.prototype.parseXML = function(src) {
  this.firstChild = null
  this.lastChild = null
  this.childNodes = new Array()
# xmlDecl and docTypeDecl undefined
  @value this
  @push 'xmlDecl'
  @delete
  @pop
  @value this
  @push 'docTypeDecl'
  @delete
  @pop
  var tags = new Array()
  var parse = ASnative(300, 0)
  this.status = parse(src, tags, this.ignoreWhite)
  var p = this
  var i = 0
  while (i < tags.length) {
    var t = tags[i]
    if (t.type == 4) {
      if (typeof this.xmlDecl == "undefined") {
        this.xmlDecl = ""
      }
      this.xmlDecl = this.xmlDecl + t.value
    } else if (t.type == 5) {
      this.docTypeDecl = t.value
    } else if (t.type == 1) {
      @push 'endTag'
      @value t.value
      @chartoascii
      @push 47
      @equals2
      @definelocal
      if (endTag) {
        if (p.nodeName != null && "/" + p.nodeName == t.value) {
          p = p.parentNode
        } else {
          this.status = -10
        }
      } else {
        var e = this.createElement(t.value)
        if (typeof t.attrs.id != "undefined") {
          this[t.attrs.id] = e
        }
        e.attributes = t.attrs
        p.appendChild(e)
        if (!t.empty) {
          p = e
        }
      }
    } else {
      p.appendChild(this.createTextNode(t.value))
    }
    i = i + 1
  }
  if (p != this && this.status == 0) {
    this.status = -9
  }
}
XML.prototype.contentType = "application/x-www-form-urlencoded"
XML.prototype.ignoreWhite = false
XML.prototype.onLoad = function() {
}
XML.prototype.onData = function(src) {
  if (typeof src == "undefined") {
    this.onLoad(false)
  } else {
    this.parseXML(src)
    this.loaded = true
    this.onLoad(true)
  }
}
ASSetPropFlags(XML.prototype, null, 3)

# ---- XMLSocket ----
function XMLSocket() {
}
XMLSocket.prototype.connect = ASnative(400, 0)
XMLSocket.prototype.send = ASnative(400, 1)
XMLSocket.prototype.close = ASnative(400, 2)
XMLSocket.prototype.onData = function(src) {
  this.onXML(new XML(src))
}
ASSetPropFlags(XMLSocket.prototype, null, 3)
