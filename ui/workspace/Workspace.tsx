export function Workspace() {
  return <div className="h-full bg-[#1e1f22] text-gray-200">ZAVRO PDF</div>;
}
