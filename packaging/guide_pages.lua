-- pandoc filter for the guide's pages in the release archive:
-- * a link to one of the rendered pages (authoring.md, authoring.ja.md,
--   scenarios.md, with or without #anchor) points at its .html beside it,
--   and a link text that names the Markdown file ("docs/scenarios.md")
--   names the page instead;
-- * a picture the build draws ("../build/linux/docs/curves.png") is taken
--   from the Linux build tree given as the metadata value linux-build, so
--   that --self-contained puts it into the page.
local pages = { ["authoring"] = true, ["authoring.ja"] = true, ["scenarios"] = true }
local linux_build = nil

local function read_meta(meta)
  if meta["linux-build"] then
    linux_build = pandoc.utils.stringify(meta["linux-build"])
  end
end

local function page_target(target)
  local name, anchor = target:match("^([%w_.%-]+)%.md(#.*)$")
  if not name then
    name = target:match("^([%w_.%-]+)%.md$")
    anchor = ""
  end
  if name and pages[name] then
    return name .. ".html" .. anchor, name
  end
  return nil
end

local function link(element)
  local target, name = page_target(element.target)
  if not target then
    return nil
  end
  element.target = target
  if #element.content == 1 then
    local only = element.content[1]
    if (only.t == "Str" or only.t == "Code") and only.text == "docs/" .. name .. ".md" then
      only.text = name .. ".html"
    end
  end
  return element
end

local function image(element)
  local built = element.src:match("^%.%./build/linux/(.+)$")
  if built and linux_build then
    element.src = linux_build .. "/" .. built
    return element
  end
  return nil
end

return { { Meta = read_meta }, { Link = link, Image = image } }
