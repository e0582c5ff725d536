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
