-- discover_check.lua: run by discover_check.sh inside Ardour 7's headless
-- Lua session tool (ardour7-lua). Not meant to be run on its own.
--
-- arguments: SESSION_DIR PLUGIN_NAME STEP [EXPECTED_MODULE]
--
-- STEP "discover": a new session, so that Ardour's plug-in manager walks its
-- VST3 search path and logs what it finds; nothing else.
-- STEP "list": a new session; Ardour's plug-in list must hold the plug-in
-- exactly once, from EXPECTED_MODULE, and Ardour must instantiate it on a
-- stereo track.

local dir, pname, step, module = arg[1], arg[2], arg[3], arg[4]
local RATE = 48000

local S = dofile ((debug.getinfo (1, "S").source:match ("^@(.-)[^/]*$") or "") .. "check_support.lua").new ("DISCOVER-CHECK", RATE)
local check, eq, finish = S.check, S.eq, S.finish

local function list_step ()
	local found = {}
	for p in ARDOUR.LuaAPI.list_plugins ():iter () do
		if p.type == ARDOUR.PluginType.VST3 and p.name == pname then
			table.insert (found, p.path)
			print ("  listed: " .. p.path)
		end
	end
	eq ("VST3 plug-ins named '" .. pname .. "' in Ardour's list", #found, 1)
	local pi = ARDOUR.LuaAPI.new_plugin_info (pname, ARDOUR.PluginType.VST3)
	if not check (pi and not pi:isnil (), "Ardour's plug-in list has VST3 '" .. pname .. "'") then return end
	eq ("module Ardour loads it from", pi.path, module)

	local track = S.new_stereo_track ("LX4 Discover")
	if not track then return end
	local proc = ARDOUR.LuaAPI.new_plugin (Session, pname, ARDOUR.PluginType.VST3, "")
	if not check (not proc:isnil (), "Ardour instantiated VST3 '" .. pname .. "'") then return end
	eq ("plug-in added to the track", track:add_processor_by_index (proc, 0, nil, true), 0)
	S.run_cycles (0.25, "running the plug-in")
end

if not (dir and pname and (step == "discover" or (step == "list" and module))) then
	S.fail ("usage: discover_check.lua SESSION_DIR PLUGIN_NAME discover|list [EXPECTED_MODULE]")
	finish ()
	return
end
if check (create_session (dir, "discover", RATE) ~= nil, "session created in " .. dir) then
	if step == "list" then list_step () end
end
S.close (step == "list")
finish ()
